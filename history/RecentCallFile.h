#pragma once

#include <QString>
#include <QStringList>

// recentcall.txt: the five most recent calls the user ended, newest first, one
// line each: number "--Duration: " hours ":" minutes ":" seconds.
class RecentCallFile {
public:
    static constexpr int MaxEntries = 5;
    static const QString FileName;  // "recentcall.txt"

    explicit RecentCallFile(QString folder);

    QString path() const;

    static QString entryLine(const QString& number, int hours, int minutes, int seconds);
    // The number part of an entry: the text before the first "--", or all of it.
    static QString numberOf(const QString& entryLine);

    // At most five entries, file order. Creates the file empty when missing. Lines
    // after the fifth (a hand-edited file) are ignored.
    QStringList ReadRecentCalls();

    // Puts the entry first, keeps five, rewrites the file whole. Returns false when
    // the file could not be written; the old content is then untouched.
    bool AddRecentCall(const QString& number, int hours, int minutes, int seconds);

    QString errorString() const { return m_error; }

private:
    QString m_folder;
    QString m_error;
};
