#pragma once

#include <QString>
#include <QStringList>

class TextLineFile;

// recentcall.txt: the five most recent calls the user ended, newest first, one
// line each: number "--Duration: " hours ":" minutes ":" seconds.
class RecentCallFile {
public:
    static constexpr int MaxEntries = 5;
    // How far into the file the five entries must end; a file whose first lines
    // run longer is not taken for a history, and not rewritten.
    static constexpr qint64 MaxReadBytes = 64 * 1024;
    static const QString FileName;  // "recentcall.txt"

    explicit RecentCallFile(QString folder);

    QString path() const;

    static QString entryLine(const QString& number, int hours, int minutes, int seconds);
    // The number part of an entry: the text before the first "--", or all of it.
    static QString numberOf(const QString& entryLine);

    // At most five entries, file order. Creates the file empty when missing. Lines
    // after the fifth (a hand-edited file) are never read. Empty, with
    // errorString() set, when the file cannot be read (not a regular file, no five
    // lines within MaxReadBytes).
    QStringList ReadRecentCalls();

    // Puts the entry first, keeps five, rewrites the file whole. Returns false when
    // the file could not be read or written, or is read-only by its permission
    // bits (also for root); the old content and mode are then untouched.
    // Reads at most MaxReadBytes and writes five short lines, flushed to the disk
    // before one rename replaces the file, as the phone book is.
    bool AddRecentCall(const QString& number, int hours, int minutes, int seconds);

    // Removes the temporary files an interrupted rewrite left next to the file.
    int removeLeftovers() const;

    QString errorString() const { return m_error; }
    // Whether the last operation failed only because the file or its folder is
    // read-only by its permission bits: the history then stays as it is, silently.
    bool failedReadOnly() const { return m_readOnly; }

private:
    bool readInto(TextLineFile& file, QStringList& lines);

    QString m_folder;
    QString m_error;
    bool m_readOnly = false;
};
