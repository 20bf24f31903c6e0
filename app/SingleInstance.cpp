// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "softphone.app.instance", QtWarningMsg)

namespace {

// A message is one line; anything longer than this is not ours.
constexpr qint64 MaxMessageBytes = 4096;

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& key, QObject* parent)
    : QObject(parent), m_socketPath(QDir(folder).filePath(key + QStringLiteral(".socket"))),
      m_lock(QDir(folder).filePath(key + QStringLiteral(".lock")))
{
    // Only a lock whose process is gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

SingleInstance::Role SingleInstance::claim(const QString& message)
{
    QDir().mkpath(QFileInfo(m_socketPath).absolutePath());
    if (m_lock.tryLock(0)) {
        // The lock is ours, so a socket file left here belongs to a phone that died.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server.listen(m_socketPath))
            qCWarning(lcInstance) << "cannot listen on" << m_socketPath << m_server.errorString();
        return Role::Primary;
    }
    return handOver(message) ? Role::HandedOver : Role::NoAnswer;
}

bool SingleInstance::handOver(const QString& message) const
{
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    QLocalSocket socket;
    // The running phone may hold the lock a moment before it listens.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500))
            break;
        if (deadline.hasExpired()) {
            qCWarning(lcInstance) << "the running phone does not answer on" << m_socketPath;
            return false;
        }
        QThread::msleep(100);
    }
    QByteArray line = message.toUtf8();
    line.replace('\n', ' ');
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessageBytes)
            socket->abort();
        return;
    }
    const QString message = QString::fromUtf8(socket->readLine(MaxMessageBytes)).trimmed();
    // Answer first: what the message starts (a dialog, a message box) may take a
    // while, and the other process is waiting.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    qCInfo(lcInstance) << "another start handed over" << (message.isEmpty() ? QStringLiteral("nothing") : message);
    emit messageReceived(message);
}
