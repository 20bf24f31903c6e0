/*
 * Small helpers the labs share: an event-pumping wait, process lifetime control through prctl and
 * signals, and whole-file writes and reads.
 */
#include "lab/LabProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

void lab::pause(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        // Events run in slices of at most 20 ms with 5 ms sleeps between, so the wait can overrun
        // ms by about that much.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void lab::dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void lab::stop(QProcess& process)
{
    for (int i = 0; i < 2 && process.state() != QProcess::NotRunning; ++i) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(1500);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool lab::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure; readFile gives an empty string for a missing file as for
    // an empty one.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString lab::readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
