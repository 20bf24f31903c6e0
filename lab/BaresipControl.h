#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

// baresip's control channel (ctrl_tcp: netstrings of JSON): commands out, events
// in. Events are kept in order until a wait takes them.
class BaresipControl {
public:
    BaresipControl();
    BaresipControl(const BaresipControl&) = delete;
    BaresipControl& operator=(const BaresipControl&) = delete;

    // Connects to the control port on this machine's loopback; baresip opens it
    // a moment after it starts, so this tries for a few seconds.
    bool connectToPort(quint16 port);
    // Takes over a socket already connected to the control port.
    bool adopt(int fd);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void close() { m_socket.abort(); }

    bool command(const QString& name, const QString& params = QString());
    // Waits for an event of that type ("CALL_ESTABLISHED", "CALL_CLOSED", ...)
    // while the caller's events run; its "param" goes to param. Events seen
    // before are kept and consumed in order.
    bool waitEvent(const QString& type, int timeoutMs, QString* param = nullptr);
    void clearEvents() { m_events.clear(); }
    // Also the record of every event seen, for a long run that needs none of it.
    void forgetEvents()
    {
        m_events.clear();
        m_seen.clear();
    }
    QStringList seen() const { return m_seen; }

private:
    void read();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QPair<QString, QString>> m_events;  // type, param
    QStringList m_seen;
};
