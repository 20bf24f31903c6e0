/*
 * Learns the router's outside address by asking a STUN server itself, and switches the engine's
 * NAT policy to STUN with ICE (plus TURN with a relay) only after an answer came. use() sets the
 * server and asks. ask() resolves the host, resolved() opens a UDP socket, and send() with
 * tryAgain() makes up to three binding requests with growing waits. readAnswers() checks each
 * datagram with mappedBy(). Every asking ends in settle(), which keeps or clears the mapped
 * address, arms the retry on failure, tells the core through apply() and then calls onLearnt.
 */
#include "rtc/linphone/NatTraversal.h"

#include "rtc/linphone/HostPort.h"

#include "rtc/linphone/EngineLog.h"

#include <linphone++/linphone.hh>

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// The header's fixed cookie and the message and attribute types written or read here; the cookie
// also masks the port and address of an XOR-MAPPED-ADDRESS.
constexpr quint32 kMagicCookie = 0x2112A442;
constexpr quint16 kBindingRequest = 0x0001;
constexpr quint16 kBindingSuccess = 0x0101;
constexpr quint16 kMappedAddress = 0x0001;
constexpr quint16 kXorMappedAddress = 0x0020;

}  // namespace

NatTraversal::NatTraversal(QObject* parent) : QObject(parent)
{
    // Both timers are single-shot: m_wait ends one try of send(), and m_retry starts a fresh ask()
    // after an asking that failed.
    m_wait.setSingleShot(true);
    m_wait.setInterval(AnswerWaitMs);
    connect(&m_wait, &QTimer::timeout, this, &NatTraversal::tryAgain);
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &NatTraversal::ask);
}

NatTraversal::~NatTraversal()
{
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
}

std::pair<QString, quint16> NatTraversal::hostAndPort(const QString& server)
{
    return hostport::split(server, 3478);
}

QByteArray NatTraversal::bindingRequest(const QByteArray& transactionId)
{
    // A 20-byte header with no attributes: the type, a length of 0, the cookie, then the
    // transaction id cut or padded with zero bytes to 12.
    QByteArray request(20, '\0');
    qToBigEndian<quint16>(kBindingRequest, request.data());
    qToBigEndian<quint16>(0, request.data() + 2);
    qToBigEndian<quint32>(kMagicCookie, request.data() + 4);
    request.replace(8, 12, transactionId.left(12).leftJustified(12, '\0'));
    return request;
}

std::optional<std::pair<QHostAddress, quint16>> NatTraversal::mappedBy(const QByteArray& answer,
                                                                       const QByteArray& transactionId)
{
    // Only a success answer carrying the cookie and echoing this very id passes; since send()
    // makes a new id each try, a late answer to an earlier try is dropped too.
    if (answer.size() < 20 || qFromBigEndian<quint16>(answer.constData()) != kBindingSuccess
        || qFromBigEndian<quint32>(answer.constData() + 4) != kMagicCookie || answer.mid(8, 12) != transactionId)
        return std::nullopt;
    // The attributes end where the header's length says, never past the datagram: a length of 100
    // in a 60-byte datagram stops the walk at byte 60.
    const qsizetype end = std::min<qsizetype>(answer.size(), 20 + qFromBigEndian<quint16>(answer.constData() + 2));
    std::optional<std::pair<QHostAddress, quint16>> plain;
    for (qsizetype at = 20; at + 4 <= end;) {
        const quint16 type = qFromBigEndian<quint16>(answer.constData() + at);
        const quint16 length = qFromBigEndian<quint16>(answer.constData() + at + 2);
        const char* value = answer.constData() + at + 4;
        if (at + 4 + length > end)
            break;
        // An address value holds a reserved byte, the family, the port and the address, so IPv4
        // needs 8 bytes and IPv6 needs 20.
        if ((type == kXorMappedAddress || type == kMappedAddress) && length >= 8) {
            const bool xored = type == kXorMappedAddress;
            const quint8 family = static_cast<quint8>(value[1]);
            // XOR masks the port with the cookie's upper 16 bits; a MAPPED-ADDRESS carries it
            // unmasked.
            const quint16 port = qFromBigEndian<quint16>(value + 2) ^ (xored ? kMagicCookie >> 16 : 0);
            std::optional<QHostAddress> address;
            if (family == 0x01) {
                address = QHostAddress(qFromBigEndian<quint32>(value + 4) ^ (xored ? kMagicCookie : 0));
            } else if (family == 0x02 && length >= 20) {
                Q_IPV6ADDR bytes;
                QByteArray mask(16, '\0');
                // For IPv6 the mask is the cookie followed by the transaction id, 16 bytes in all;
                // a plain address is XORed with zeros and stays as sent.
                if (xored) {
                    qToBigEndian<quint32>(kMagicCookie, mask.data());
                    mask.replace(4, 12, transactionId);
                }
                for (int i = 0; i < 16; ++i)
                    bytes[i] = static_cast<quint8>(value[4 + i] ^ mask[i]);
                address = QHostAddress(bytes);
            }
            // An XOR-MAPPED-ADDRESS is returned at once; a MAPPED-ADDRESS is only kept (the last
            // one seen) in case no XOR form follows.
            if (address && xored)
                return std::make_pair(*address, port);
            if (address)
                plain = std::make_pair(*address, port);
        }
        // Values are padded to four bytes: a length of 5 or of 8 both move the walk 12 bytes on.
        at += 4 + ((length + 3) & ~3);
    }
    return plain;
}

void NatTraversal::use(const std::shared_ptr<linphone::Core>& core, const QString& stunServer, const Relay& relay)
{
    m_core = core;
    m_relay = relay;
    m_relay.server = m_relay.server.trimmed();
    m_server = m_relay.server.isEmpty() ? stunServer.trimmed() : m_relay.server;
    std::tie(m_host, m_port) = hostAndPort(m_server);
    // A new server starts unanswered, so STUN stays off in the core until an asking succeeds.
    m_answers = false;
    m_applied = true;  // so that apply() below tells the core
    apply();
    qCDebug(lcEngine) << "STUN server" << (m_server.isEmpty() ? QStringLiteral("none") : m_server);
    if (!m_server.isEmpty())
        ask();
}

void NatTraversal::release()
{
    m_wait.stop();
    m_retry.stop();
    m_socket.reset();
    m_core.reset();
}

void NatTraversal::relearn()
{
    // Asks even with a recent answer, since the mapped address may belong to the old network.
    keepCredentials();
    if (!m_server.isEmpty())
        ask();
}

void NatTraversal::refresh()
{
    keepCredentials();
    if (m_server.isEmpty() || m_asking)
        return;
    // An answer younger than KeepMs is kept: one 45 s old ends here, while one 61 s old is asked
    // again.
    if (m_answers && m_answered.isValid() && m_answered.elapsed() < KeepMs)
        return;
    ask();
}

void NatTraversal::ask()
{
    if (m_asking)
        return;  // the asking under way answers for the new network too: it sends anew each try
    m_retry.stop();
    m_asking = true;
    m_try = 0;
    // A literal address skips the lookup; a host name makes a null QHostAddress.
    const QHostAddress literal(m_host);
    if (!literal.isNull()) {
        resolved({literal});
        return;
    }
    // A name that cannot be resolved (a dead DNS) only means no STUN, never a wait.
    m_lookup = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        m_lookup = -1;
        resolved(info.addresses());
    });
}

void NatTraversal::resolved(const QList<QHostAddress>& addresses)
{
    // The engine asks over IPv4 only.
    m_address = QHostAddress();
    // The first IPv4 address is taken; a server with only IPv6 addresses counts as not found.
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            m_address = a;
            break;
        }
    }
    if (m_address.isNull()) {
        qCInfo(lcEngine) << "STUN server" << m_host << "not found: calls offer the local address";
        settle(false);
        return;
    }
    // A new socket for each asking, bound to a port the system picks; a failed bind settles as
    // unanswered, which schedules the retry.
    m_socket = std::make_unique<QUdpSocket>();
    connect(m_socket.get(), &QUdpSocket::readyRead, this, &NatTraversal::readAnswers);
    if (!m_socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        settle(false);
        return;
    }
    send();
}

void NatTraversal::send()
{
    m_transaction.resize(12);
    for (char& c : m_transaction)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    m_socket->writeDatagram(bindingRequest(m_transaction), m_address, m_port);
    // The wait grows with each try: 500, then 1000, then 1500 ms, so a silent server settles after
    // three sends and 3 s.
    m_wait.start(AnswerWaitMs * (m_try + 1));
}

void NatTraversal::readAnswers()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QByteArray datagram = m_socket->receiveDatagram().data();
        if (const auto mapped = mappedBy(datagram, m_transaction)) {
            m_mapped = mapped->first;
            settle(true);
            return;
        }
    }
}

void NatTraversal::tryAgain()
{
    // m_try counts the tries already sent, so the third timeout reaches Tries and settles.
    if (++m_try < Tries && m_socket) {
        send();
        return;
    }
    qCInfo(lcEngine) << "no answer from the STUN server" << m_server << ": calls offer the local address";
    settle(false);
}

void NatTraversal::settle(bool answered)
{
    m_wait.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket.release()->deleteLater();  // it may be inside its own readyRead
    }
    m_asking = false;
    m_answers = answered;
    if (answered) {
        m_answered.start();
    } else {
        // On failure the old mapped address is cleared rather than kept, and the retry asks again
        // after RetryMs.
        m_mapped = QHostAddress();
        m_retry.start();
    }
    apply();
    if (onLearnt)
        onLearnt(answered);
}

void NatTraversal::apply()
{
    if (!m_core)
        return;
    const bool stun = m_answers && !m_server.isEmpty();
    // Nothing is rebuilt when the core already has this setting and a policy; use() forces the
    // first call, since its computed stun is false while m_applied is true.
    if (stun == m_applied && m_core->getNatPolicy())
        return;
    m_applied = stun;
    // Each change builds a new policy; with STUN off none of the settings below are made.
    const std::shared_ptr<linphone::NatPolicy> policy = m_core->createNatPolicy();
    if (!policy)
        return;
    if (stun) {
        // Through ICE: its gathering asks STUN from the call's own RTP socket and
        // offers what the router mapped. The engine's plain STUN (ICE off) cannot
        // serve: it binds the audio port again after the call's socket took it
        // ("Address already in use") and offers the local address.
        policy->setStunServer(m_server.toStdString());
        policy->enableStun(true);
        policy->enableIce(true);
        if (!m_relay.server.isEmpty()) {
            // A relayed address among the candidates (offered as the default one);
            // the engine finds the password by this user name when the server asks.
            policy->enableTurn(true);
            policy->enableUdpTurnTransport(true);
            policy->setStunServerUsername(m_relay.user.toStdString());
            keepCredentials();
        }
        policy->resolveStunServer();
    }
    m_core->setNatPolicy(policy);
    qCInfo(lcEngine) << (stun ? (m_relay.server.isEmpty() ? "STUN in use:" : "STUN and TURN in use:")
                              : "STUN not in use")
                     << (stun ? m_server : QString());
}

void NatTraversal::withoutRelay(const std::function<void()>& place)
{
    // TURN is turned off on the core's current policy only around place and turned back on
    // afterwards, so other calls keep it; with no core or policy, place runs unchanged.
    const std::shared_ptr<linphone::NatPolicy> policy = m_core ? m_core->getNatPolicy() : nullptr;
    const bool relayed = policy && policy->turnEnabled();
    if (relayed)
        policy->enableTurn(false);
    place();
    if (relayed)
        policy->enableTurn(true);
}

void NatTraversal::keepCredentials()
{
    if (!m_core || m_relay.server.isEmpty() || m_relay.user.isEmpty())
        return;
    const std::string user = m_relay.user.toStdString();
    // An entry already present for that user is left alone, so repeated calls add no duplicate.
    if (m_core->findAuthInfo("", user, ""))
        return;
    m_core->addAuthInfo(linphone::Factory::get()->createAuthInfo(user, "", m_relay.password.toStdString(), "", "", ""));
}
