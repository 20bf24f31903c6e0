#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSslSocket;

// Tells why a TLS server was refused. The engine checks the server's
// certificate itself and, when the check fails, reports only that the
// registration failed; this probe then makes a connection of its own to the
// same server, checked against the same authorities and the same name, and
// words what is wrong. It sends nothing over the connection (no SIP, no
// credentials) and closes it once the handshake is over. GUI thread.
class TlsProbe final : public QObject {
    Q_OBJECT
public:
    // What the probe found. Unreachable: no connection was made (refused, no
    // answer, the name not found), so no certificate was seen; Refused: the
    // server was reached and failed the check.
    enum class Finding { Passed, Refused, Unreachable };
    using Done = std::function<void(Finding finding, const QString& reason)>;

    // authorities: the PEM certificates the engine trusts (authoritiesPem()).
    TlsProbe(QByteArray authorities, QObject* parent = nullptr);
    ~TlsProbe() override;

    // Connects to host:port and calls done once with what it found and the
    // reason the server is refused or was not reached, in a few words ("its
    // certificate has expired", "it refused the connection"), or an empty text
    // when the handshake and the check succeed. A probe under way is abandoned.
    void probe(const QString& host, quint16 port, Done done);
    bool running() const { return static_cast<bool>(m_socket); }

    static constexpr int TimeoutMs = 10000;

private:
    void finish(Finding finding, const QString& reason);

    QByteArray m_authorities;
    std::unique_ptr<QSslSocket> m_socket;
    Done m_done;
    QString m_reason;
};

namespace tlsprobe {
// The certificates of the system's trust store and a provider's own CA file,
// one PEM text; a file that is missing or unreadable adds nothing.
QByteArray authoritiesPem(const QString& systemCaFile, const QString& caFile);
}  // namespace tlsprobe
