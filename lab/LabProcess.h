#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// What the labs share for the servers they start and the files they write.
namespace lab {
// Lets the caller's events run while waiting (the phone's engine among them).
void pause(int ms);
// The process gets SIGTERM when the one that started it goes, however it ends.
void dieWithParent(QProcess& process);
// Stops a server: SIGTERM twice (baresip stops on the second, the others on the
// first), then a kill.
void stop(QProcess& process);
bool writeFile(const QString& path, const QByteArray& bytes);
QString readFile(const QString& path);
}  // namespace lab
