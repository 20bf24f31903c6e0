/*
 * Talks to baresip's ctrl_tcp port over a QTcpSocket: commands go out as netstrings, and readyRead
 * feeds read(), which cuts complete frames from a buffer into an event queue and a running log.
 * Events arrive only while the event loop runs, which is why waitEvent() polls through lab::pause.
 */
#include "lab/BaresipControl.h"

#include "lab/LabProcess.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

BaresipControl::BaresipControl()
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
}

bool BaresipControl::connectToPort(quint16 port)
{
    // Up to 50 tries of a 200 ms connect plus a 100 ms pause, about 15 seconds at most; abort
    // resets the socket for the next try.
    for (int i = 0; i < 50 && !isConnected(); ++i) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(200)) {
            m_socket.abort();
            lab::pause(100);
        }
    }
    return isConnected();
}

bool BaresipControl::adopt(int fd)
{
    return m_socket.setSocketDescriptor(fd);
}

void BaresipControl::read()
{
    m_buffer += m_socket.readAll();
    // Netstrings: "<length>:<json>,".
    for (;;) {
        const int colon = m_buffer.indexOf(':');
        if (colon < 0)
            return;
        bool ok = false;
        const int length = m_buffer.left(colon).toInt(&ok);
        // A length that is not a number means the stream is out of step; everything buffered is
        // dropped.
        if (!ok) {
            m_buffer.clear();
            return;
        }
        // Waits for the whole frame: for "12:" with its colon at index 2, that is 2 + 1 + 12 bytes
        // of JSON + the comma, 16 bytes.
        if (m_buffer.size() < colon + 1 + length + 1)
            return;
        const QJsonObject o = QJsonDocument::fromJson(m_buffer.mid(colon + 1, length)).object();
        m_buffer.remove(0, colon + 1 + length + 1);
        if (o.value(QStringLiteral("event")).toBool()) {
            const QString type = o.value(QStringLiteral("type")).toString();
            const QString param = o.value(QStringLiteral("param")).toString();
            m_events.append({type, param});
            m_seen.append(type + QLatin1Char(' ') + param);
        }
    }
}

bool BaresipControl::command(const QString& name, const QString& params)
{
    QJsonObject o;
    o.insert(QStringLiteral("command"), name);
    o.insert(QStringLiteral("params"), params);
    o.insert(QStringLiteral("token"), QStringLiteral("t"));
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m_socket.write(QByteArray::number(json.size()) + ':' + json + ',');
    return m_socket.waitForBytesWritten(2000) || m_socket.bytesToWrite() == 0;
}

bool BaresipControl::waitEvent(const QString& type, int timeoutMs, QString* param)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (int i = 0; i < m_events.size(); ++i) {
            if (m_events.at(i).first == type) {
                if (param)
                    *param = m_events.at(i).second;
                // Events before the match are dropped along with it, so a later wait never sees
                // older ones.
                m_events.erase(m_events.begin(), m_events.begin() + i + 1);
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        lab::pause(20);
    }
}
