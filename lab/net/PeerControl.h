#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpSocket>

// baresip's control channel (ctrl_tcp: netstrings of JSON) inside the provider's
// namespace. The socket is opened in that namespace and then read here as usual.
class PeerControl {
public:
    bool connectIn(const QString& ns, quint16 port, QString* error);
    void close() { m_socket.abort(); }

    bool command(const QString& name, const QString& params = QString());
    // Waits for an event of that type ("CALL_ESTABLISHED", "CALL_CLOSED", ...);
    // its "param" goes to param. Events are consumed in order.
    bool waitEvent(const QString& type, int timeoutMs, QString* param = nullptr);
    void clearEvents() { m_events.clear(); }
    QStringList seen() const { return m_seen; }

private:
    void read();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QPair<QString, QString>> m_events;  // type, param
    QStringList m_seen;
};
