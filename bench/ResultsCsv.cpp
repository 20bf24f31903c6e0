/*
 * Appends one comma-joined line to the file BENCH_CSV names, doing nothing when it is unset.
 */
#include "bench/ResultsCsv.h"

#include <QDateTime>
#include <QFile>

void appendResultLine(const QStringList& header, const QStringList& values)
{
    const QString csvPath = qEnvironmentVariable("BENCH_CSV");
    if (csvPath.isEmpty())
        return;
    const QByteArray headerLine = header.join(QLatin1Char(',')).toUtf8();
    QFile csv(csvPath);
    if (csv.open(QIODevice::ReadOnly)) {
        const QByteArray first = csv.readLine().trimmed();
        csv.close();
        // A file whose first line differs from the header is renamed with the epoch seconds
        // appended. The exists() check below then finds no file, so the new header is written
        // first.
        if (first != headerLine)
            csv.rename(csvPath + QLatin1Char('.') + QString::number(QDateTime::currentSecsSinceEpoch()));
        csv.setFileName(csvPath);
    }
    const bool fresh = !csv.exists();
    if (csv.open(QIODevice::Append | QIODevice::Text)) {
        if (fresh)
            csv.write(headerLine + '\n');
        csv.write(values.join(QLatin1Char(',')).toUtf8() + '\n');
    }
}
