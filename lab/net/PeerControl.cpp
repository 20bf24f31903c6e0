#include "lab/net/PeerControl.h"

#include "lab/net/Netns.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void pause(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
}  // namespace

bool PeerControl::connectIn(const QString& ns, quint16 port, QString* error)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // baresip opens its control port a moment after it starts.
    for (int i = 0; i < 50; ++i) {
        const int fd = netns::socketIn(ns, SOCK_STREAM, error);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            if (!m_socket.setSocketDescriptor(fd)) {
                ::close(fd);
                break;
            }
            QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
            return true;
        }
        ::close(fd);
        pause(100);
    }
    if (error)
        *error = QStringLiteral("baresip's control port %1 does not answer").arg(port);
    return false;
}

void PeerControl::read()
{
    m_buffer += m_socket.readAll();
    for (;;) {
        const int colon = m_buffer.indexOf(':');
        if (colon < 0)
            return;
        bool ok = false;
        const int length = m_buffer.left(colon).toInt(&ok);
        if (!ok) {
            m_buffer.clear();
            return;
        }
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

bool PeerControl::command(const QString& name, const QString& params)
{
    QJsonObject o;
    o.insert(QStringLiteral("command"), name);
    o.insert(QStringLiteral("params"), params);
    o.insert(QStringLiteral("token"), QStringLiteral("t"));
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m_socket.write(QByteArray::number(json.size()) + ':' + json + ',');
    return m_socket.waitForBytesWritten(2000) || m_socket.bytesToWrite() == 0;
}

bool PeerControl::waitEvent(const QString& type, int timeoutMs, QString* param)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (int i = 0; i < m_events.size(); ++i) {
            if (m_events.at(i).first == type) {
                if (param)
                    *param = m_events.at(i).second;
                m_events.erase(m_events.begin(), m_events.begin() + i + 1);
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        pause(20);
    }
}
