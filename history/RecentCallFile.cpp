#include "RecentCallFile.h"

#include "TextLineFile.h"

#include <QDir>

const QString RecentCallFile::FileName = QStringLiteral("recentcall.txt");

RecentCallFile::RecentCallFile(QString folder) : m_folder(std::move(folder)) {}

QString RecentCallFile::path() const { return QDir(m_folder).filePath(FileName); }

QString RecentCallFile::entryLine(const QString& number, int hours, int minutes, int seconds)
{
    return QStringLiteral("%1--Duration: %2:%3:%4").arg(number).arg(hours).arg(minutes).arg(seconds);
}

QString RecentCallFile::numberOf(const QString& entryLine)
{
    const qsizetype sep = entryLine.indexOf(QLatin1String("--"));
    return sep < 0 ? entryLine : entryLine.left(sep);
}

QStringList RecentCallFile::ReadRecentCalls()
{
    TextLineFile file(path());
    QStringList lines;
    m_error.clear();
    if (!file.read(lines))
        m_error = file.errorString();
    if (lines.size() > MaxEntries)
        lines.erase(lines.begin() + MaxEntries, lines.end());
    return lines;
}

bool RecentCallFile::AddRecentCall(const QString& number, int hours, int minutes, int seconds)
{
    QStringList lines = ReadRecentCalls();
    lines.prepend(entryLine(number, hours, minutes, seconds));
    if (lines.size() > MaxEntries)
        lines.removeLast();
    TextLineFile file(path());
    if (!file.write(lines)) {
        m_error = file.errorString();
        return false;
    }
    return true;
}
