// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalSocket;

// One phone per user session and settings folder. The first start takes a lock
// file and listens on a local socket beside it, in the user's runtime folder; a
// later start finds the lock taken, hands its message to the running phone over
// the socket and ends. All on the GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // this process is the phone; messages arrive through messageReceived
        HandedOver,  // the running phone took the message; this process should end
        NoAnswer,    // a phone holds the lock but did not take the message
    };

    // folder: a private folder (the runtime folder); key: a name unique to the
    // settings in use, so that a phone with other settings (the demo) is another.
    SingleInstance(const QString& folder, const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role claim(const QString& message);
    QString socketPath() const { return m_socketPath; }

    // How long a second start waits for the running phone to take its message.
    static constexpr int AnswerTimeoutMs = 10000;

signals:
    void messageReceived(const QString& message);

private:
    bool handOver(const QString& message) const;
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer m_server;
};
