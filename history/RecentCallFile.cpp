#include "history/RecentCallFile.h"

#include "common/TextLineFile.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHistory, "softphone.history", QtWarningMsg)

const QString RecentCallFile::FileName = QStringLiteral("recentcall.txt");

RecentCallFile::RecentCallFile(QString folder) : m_folder(std::move(folder)) {}

QString RecentCallFile::path() const
{
    return QDir(m_folder).filePath(FileName);
}

QString RecentCallFile::entryLine(const QString& number, int hours, int minutes, int seconds)
{
    // Joined, not substituted: a number taken from a hand-edited phone book may hold
    // "%2", which a chain of arg() calls would fill in.
    return number + QStringLiteral("--Duration: ") + QString::number(hours) + QLatin1Char(':')
         + QString::number(minutes) + QLatin1Char(':') + QString::number(seconds);
}

QString RecentCallFile::numberOf(const QString& entryLine)
{
    const qsizetype sep = entryLine.indexOf(QLatin1String("--"));
    return sep < 0 ? entryLine : entryLine.left(sep);
}

bool RecentCallFile::readInto(TextLineFile& file, QStringList& lines)
{
    m_error.clear();
    m_readOnly = false;
    // Newest first: the five lines needed are at the start, so the rest of a long
    // file is never looked at, and the end-call handler's read stays quick.
    if (file.readHead(lines, MaxReadBytes, MaxEntries))
        return true;
    m_error = file.errorString();
    m_readOnly = file.failedReadOnly();
    qCWarning(lcHistory) << "the call history is not read:" << m_error;
    return false;
}

QStringList RecentCallFile::ReadRecentCalls()
{
    TextLineFile file(path());
    QStringList lines;
    readInto(file, lines);
    return lines;
}

bool RecentCallFile::AddRecentCall(const QString& number, int hours, int minutes, int seconds)
{
    TextLineFile file(path());
    QStringList lines;
    // A history that could not be read is left as it is rather than replaced by
    // the one new line.
    if (!readInto(file, lines))
        return false;
    lines.prepend(entryLine(number, hours, minutes, seconds));
    if (lines.size() > MaxEntries)
        lines.removeLast();
    // On the disk before it replaces the old file, as the phone book is: a power
    // cut right after a hang-up must not leave an empty or torn history behind
    // the rename. A file of five short lines: the wait is a few milliseconds.
    if (!file.write(lines, TextLineFile::Durability::Synced)) {
        m_error = file.errorString();
        m_readOnly = file.failedReadOnly();
        if (m_readOnly)
            qCInfo(lcHistory) << "the call history is read-only:" << m_error;
        else
            qCWarning(lcHistory) << "the call history is not saved:" << m_error;
        return false;
    }
    return true;
}

int RecentCallFile::removeLeftovers() const
{
    return TextLineFile::removeLeftovers(path());
}
