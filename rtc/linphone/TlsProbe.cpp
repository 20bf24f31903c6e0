/*
 * Explains a refused TLS server. authoritiesPem() joins two PEM files into the trust list handed
 * to the constructor. probe() opens a QSslSocket that trusts only that list and connects its
 * signals to lambdas. The lambdas, or a timeout, end in finish(), which drops the socket and calls
 * the callback once. Certificate errors are collected into m_reason first; when the connection
 * then fails, that reason outranks the socket error.
 */
#include "rtc/linphone/TlsProbe.h"

#include "rtc/linphone/EngineLog.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace {

// Bounded: a trust store holds a few hundred kilobytes.
constexpr qint64 kMaxPemBytes = 8 * 1024 * 1024;

QByteArray readPem(const QString& path)
{
    // An empty path is read as "no file" and logs nothing; an unopenable one logs a warning. Both
    // add nothing.
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcEngine) << "cannot read the certificate authorities in" << path << file.errorString();
        return {};
    }
    // At most kMaxPemBytes are read; anything past that is left out without notice.
    return file.read(kMaxPemBytes);
}

// The first failure of the check, in words a person can act on.
QString reasonOf(const QList<QSslError>& errors)
{
    // The first pass gives the specific faults priority over trust failures, whatever their order.
    // For example, [SelfSignedCertificate, CertificateExpired] yields "its certificate has
    // expired".
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::CertificateExpired:
            return QStringLiteral("its certificate has expired");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("its certificate is not valid yet");
        case QSslError::HostNameMismatch:
            return QStringLiteral("its certificate was issued for another name");
        case QSslError::CertificateRevoked:
            return QStringLiteral("its certificate has been revoked");
        default:
            break;
        }
    }
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
            return QStringLiteral("its certificate is not signed by an authority this computer trusts");
        default:
            break;
        }
    }
    // No errors give an empty text. Any other error gives its own Qt wording.
    return errors.isEmpty() ? QString()
                            : QStringLiteral("its certificate was refused (%1)").arg(errors.first().errorString());
}

}  // namespace

QByteArray tlsprobe::authoritiesPem(const QString& systemCaFile, const QString& caFile)
{
    QByteArray pem = readPem(systemCaFile);
    const QByteArray own = readPem(caFile);
    if (!own.isEmpty()) {
        // Without this newline the own file's first BEGIN line would run on from the last END line
        // of the system file.
        if (!pem.isEmpty() && !pem.endsWith('\n'))
            pem += '\n';
        pem += own;
    }
    return pem;
}

TlsProbe::TlsProbe(QByteArray authorities, QObject* parent) : QObject(parent), m_authorities(std::move(authorities)) {}

TlsProbe::~TlsProbe() = default;

void TlsProbe::probe(const QString& host, quint16 port, Done done)
{
    // An earlier probe is abandoned silently: its signals are cut off first, so its done callback
    // is never called.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
    m_done = std::move(done);
    m_reason.clear();
    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Only the given authorities are trusted: the default CA list is replaced, not added to.
    config.setCaCertificates(QSslCertificate::fromData(m_authorities, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(config);
    QSslSocket* const socket = m_socket.get();
    // Only the first reason is kept. With the errors not ignored, Qt fails the handshake
    // afterwards, and errorOccurred then reports it under this reason.
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        if (m_reason.isEmpty())
            m_reason = reasonOf(errors);
    });
    connect(socket, &QSslSocket::encrypted, this, [this] { finish(Finding::Passed, QString()); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (!m_reason.isEmpty()) {
            finish(Finding::Refused, m_reason);
            return;
        }
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            finish(Finding::Unreachable, QStringLiteral("it refused the connection"));
            break;
        case QAbstractSocket::HostNotFoundError:
            finish(Finding::Unreachable, QStringLiteral("its name could not be found"));
            break;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            // Reached, and the handshake failed.
            finish(Finding::Refused,
                   QStringLiteral("no secure connection could be made (%1)").arg(socket->errorString()));
            break;
        default:
            finish(Finding::Unreachable,
                   QStringLiteral("no secure connection could be made (%1)").arg(socket->errorString()));
            break;
        }
    });
    // The timer's context is the socket, so the timer is dropped once the socket is deleted.
    QTimer::singleShot(TimeoutMs, socket,
                       [this] { finish(Finding::Unreachable, QStringLiteral("it did not answer")); });
    // The name checked is the one the engine checks: the server's as configured.
    m_socket->connectToHostEncrypted(host, port);
}

void TlsProbe::finish(Finding finding, const QString& reason)
{
    // After a first finish the socket is gone, so a later signal or the timeout returns here and
    // done runs at most once per probe.
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    // Not deleted inside its own signal.
    m_socket.release()->deleteLater();
    // done is moved out and the member cleared before the call, so done may start a new probe
    // without its own callback being overwritten while it runs.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(finding, reason);
}
