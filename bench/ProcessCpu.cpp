/*
 * Sums the first schedstat field (nanoseconds on CPU) of every thread under /proc/PID/task; a
 * thread whose file cannot be opened adds nothing, so a vanished process gives 0.
 */
#include "bench/ProcessCpu.h"

#include <QDir>
#include <QFile>

double cpuSeconds(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double ns = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}
