#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A small text file read and written as whole lines: the user's phone book and
// call history. Lines end in CR LF when written; CR LF or LF end a line when read,
// while a CR on its own is part of the line. Text is written as UTF-8. A line that
// is not valid UTF-8 (a file carried over from an older system) is read as
// Windows-1252, so no character is lost, and written back with the very bytes it
// was read with while its text is unchanged; a byte order mark at the start is
// kept too.
//
// Only a regular file is read (a pipe, a device or a folder at the path is left
// alone), and never more bytes than the caller allows. A file whose last read
// failed is never rewritten: what it holds is unknown, so replacing it could
// lose it.
//
// Writing goes through a temporary file that replaces the old one only once it is
// complete, so a crash or a full disk leaves the previous content whole.
//
// Used from one thread at a time; the object keeps what the last read learnt.
class TextLineFile {
public:
    explicit TextLineFile(QString path);

    const QString& path() const { return m_path; }

    // Creates the file (and its folder) empty when it is missing, then reads all of
    // it. Refused, with errorString() saying why, when it is not a regular file,
    // cannot be read, is larger than maxBytes or has more than maxLines lines;
    // lines is then empty.
    bool read(QStringList& lines, qint64 maxBytes, qsizetype maxLines);

    // As read(), but stops after the first maxLines lines and looks at no more
    // than maxBytes: refused when those lines do not end within that many bytes.
    bool readHead(QStringList& lines, qsizetype maxLines, qint64 maxBytes);

    // How a rewrite reaches the disk. Both replace the file in one rename, so a
    // crash or a full disk leaves the old file whole. Synced waits until the data is
    // on the disk before the rename (a power cut keeps the old or the new file),
    // which can take tens of milliseconds on a busy disk; Unsynced leaves that to
    // the system, for a caller that must not wait (a power cut may then cost the
    // newest content).
    enum class Durability { Synced, Unsynced };

    // Replaces the whole file. Refused when the last read of this object failed.
    bool write(const QStringList& lines, Durability durability = Durability::Synced);

    // The bytes write() puts into the file for these lines.
    QByteArray encode(const QStringList& lines) const;

    QString errorString() const { return m_error; }

    // Removes what an interrupted rewrite of the file at `path` left behind: the
    // temporary files next to it named after it (name "." and six random letters
    // or digits). Returns how many were removed.
    static int removeLeftovers(const QString& path);

    // Only LF and CR LF end a line; the text after the last line end, if any, is the
    // last line.
    static QStringList splitLines(const QByteArray& bytes);
    // The same lines as bytes, line ends taken off.
    static QList<QByteArray> rawLines(const QByteArray& bytes);
    static QString decodeLine(const QByteArray& line);

private:
    enum class Bound { WholeFile, Head };
    bool load(QStringList& lines, qint64 maxBytes, qsizetype maxLines, Bound bound);
    bool readBytes(QByteArray& bytes, qint64 maxBytes, qsizetype maxLines, Bound bound);
    void takeLines(const QByteArray& bytes, QStringList& lines);
    bool createEmpty();
    bool writeUnsynced(const QByteArray& bytes);

    QString m_path;
    QString m_error;
    bool m_readFailed = false;
    bool m_byteOrderMark = false;
    // Lines read as Windows-1252, by their text: written back with these bytes.
    QHash<QString, QByteArray> m_rawLines;
};
