#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// What pactl prints for these arguments against the test's sound server
// (PULSE_SERVER from the wrapper), trimmed; empty when it printed nothing.
inline QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
