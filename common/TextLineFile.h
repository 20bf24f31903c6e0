#pragma once

#include <QString>
#include <QStringList>

// A small text file read and written as whole lines: the user's phone book and
// call history. Lines end in CR LF when written; CR LF, CR or LF end a line when
// read. Text is written as UTF-8. A line that is not valid UTF-8 (a file carried
// over from an older system) is read as Windows-1252, so no character is lost.
// Writing goes through a temporary file that replaces the old one only once it is
// complete, so a crash or a full disk leaves the previous content whole.
class TextLineFile {
public:
    explicit TextLineFile(QString path);

    const QString& path() const { return m_path; }

    // Creates the file (and its folder) empty when it is missing, then reads it.
    // Returns false with errorString() set when it can neither be created nor read;
    // lines is then empty.
    bool read(QStringList& lines);

    bool write(const QStringList& lines);

    QString errorString() const { return m_error; }

    static QStringList splitLines(const QByteArray& bytes);
    static QString decodeLine(const QByteArray& line);

private:
    bool createEmpty();

    QString m_path;
    QString m_error;
};
