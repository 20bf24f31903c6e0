#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A small text file read and written as whole lines: the user's phone book and
// call history. Lines end in CR LF when written; CR LF or LF end a line when read,
// while a CR on its own is part of the line.
//
// A file keeps one encoding. A line that is not valid UTF-8 (a file carried over
// from an older system) is read as Windows-1252, so no character is lost, and
// makes the file a Windows-1252 file: its lines are written back with the very
// bytes they were read with, and new lines go in as Windows-1252 too, as long as
// every character fits. A line that does not fit moves the whole file to UTF-8
// (every Windows-1252 character has a UTF-8 form, so nothing is lost). Any other
// file, a new or empty one included, is written as UTF-8. A byte order mark at
// the start is kept.
//
// Only a regular file is read (a pipe, a device or a folder at the path is left
// alone), and never more bytes than the caller allows. A file whose last read
// failed is never rewritten: what it holds is unknown, so replacing it could
// lose it.
//
// Writing goes only where a regular file is or will be: a link is followed to the
// regular file it leads to, and anything else at the path is refused. A file or a
// folder whose permission bits forbid writing is left exactly as it is, also when
// the phone runs as root. The content goes to a temporary file beside the target
// (".name.softphone-tmp-" and six letters or digits), which replaces the old file
// in one rename once complete, so a crash or a full disk leaves the previous
// content whole.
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
    bool readHead(QStringList& lines, qint64 maxBytes, qsizetype maxLines);

    // How a rewrite reaches the disk. Both replace the file in one rename, so a
    // crash or a full disk leaves the old file whole. Synced waits until the data is
    // on the disk before the rename (a power cut keeps the old or the new file),
    // which can take tens of milliseconds on a busy disk; Unsynced leaves that to
    // the system, for a caller that must not wait (a power cut may then cost the
    // newest content).
    enum class Durability { Synced, Unsynced };

    // Replaces the whole file. Refused when the last read of this object failed,
    // when the path holds anything but a regular file (or a link to one), and when
    // the permission bits of the file or its folder forbid writing.
    bool write(const QStringList& lines, Durability durability = Durability::Synced);

    // The bytes write() puts into the file for these lines.
    QByteArray encode(const QStringList& lines) const;

    QString errorString() const { return m_error; }
    // Whether the last read or write failed only because the permission bits of
    // the file or its folder forbid writing (the file was made read-only).
    bool failedReadOnly() const { return m_readOnly; }

    // The name of the temporary file a rewrite of `fileName` writes beside it,
    // without its six random letters or digits: ".PhoneBook.txt.softphone-tmp-".
    static QString temporaryPrefix(const QString& fileName);

    // Removes what an interrupted rewrite of the file at `path` left behind: the
    // regular files beside it (and beside the file a link at `path` leads to)
    // named exactly temporaryPrefix() and six letters or digits. Nothing else is
    // touched, links included. Returns how many were removed.
    static int removeLeftovers(const QString& path);

    // Only LF and CR LF end a line; the text after the last line end, if any, is the
    // last line.
    static QStringList splitLines(const QByteArray& bytes);
    // The same lines as bytes, line ends taken off.
    static QList<QByteArray> rawLines(const QByteArray& bytes);
    static QString decodeLine(const QByteArray& line);

private:
    enum class Bound { WholeFile, Head };
    enum class Encoding { Utf8, Cp1252 };
    bool load(QStringList& lines, qint64 maxBytes, qsizetype maxLines, Bound bound);
    bool readBytes(QByteArray& bytes, qint64 maxBytes, qsizetype maxLines, Bound bound);
    void takeLines(const QByteArray& bytes, QStringList& lines);
    bool createEmpty();
    QByteArray encodeAs(const QStringList& lines, Encoding& used) const;
    bool writeAtomically(const QByteArray& bytes, Durability durability);
    bool readOnlyFailure(const QString& text);

    QString m_path;
    QString m_error;
    bool m_readFailed = false;
    bool m_readOnly = false;
    bool m_byteOrderMark = false;
    Encoding m_encoding = Encoding::Utf8;
    // In a Windows-1252 file, every line read, by its text: written back with
    // these bytes.
    QHash<QString, QByteArray> m_rawLines;
};
