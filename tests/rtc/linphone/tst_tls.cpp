// The phone on the real engine over TLS with encrypted calls, against kamailio
// (its TLS module, certificates the lab makes with openssl) and baresip with
// SRTP on 127.0.0.1. Runs under with-pulse.sh. Every row shares one lab: each
// registers with its own phone and leaves no call behind.
#include "phone/CallStatus.h"
#include "rtc/IRTCSession.h"
#include "rtc/linphone/CallTracker.h"
#include "rtc/linphone/LinphoneClient.h"
#include "lab/SharedSipLabs.h"
#include "lab/SipLab.h"
#include "skin/ImageButton.h"
#include "tests/support/EventTee.h"
#include "tests/support/PhoneKit.h"
#include "window/frmSoftphone.h"

#include <linphone++/linphone.hh>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWait = 20000;

struct TlsPhone : fake::PhoneWithWindow {
    fake::EventTee* tee = nullptr;  // owned by the phone

    // systemCaFile: empty for the system's own trust store.
    TlsPhone(const QString& server, const QString& caFile,
             LinphoneClient::Options::MediaEncryption encryption = LinphoneClient::Options::MediaEncryption::Srtp,
             const QString& systemCaFile = QString(),
             LinphoneClient::Options::Transport transport = LinphoneClient::Options::Transport::Tls)
        : PhoneWithWindow(server,
                          [this, caFile, encryption, systemCaFile, transport](Phone::Services& s, WindowServices&) {
                              s.clientFactory = [this, caFile, encryption, systemCaFile, transport] {
                                  LinphoneClient::Options o;
                                  o.iterateMs = 10;
                                  o.registerRetrySeconds = 2;
                                  o.bindAddress = QStringLiteral("127.0.0.1");
                                  o.transport = transport;
                                  o.mediaEncryption = encryption;
                                  o.caFile = caFile;
                                  if (!systemCaFile.isEmpty())
                                      o.systemCaFile = systemCaFile;
                                  o.verbose = qEnvironmentVariableIsSet("SOFTPHONE_ENGINE_VERBOSE");
                                  o.traceSip = qEnvironmentVariableIntValue("SOFTPHONE_ENGINE_VERBOSE") > 1;
                                  auto client = std::make_unique<fake::EventTee>(std::make_unique<LinphoneClient>(o));
                                  tee = client.get();
                                  return client;
                              };
                          })
    {
        userLogsIn(QString::fromLatin1(SipLab::PhoneUser), QString::fromLatin1(SipLab::PhonePassword));
        w->startUp();
        w->show();
    }
    ~TlsPhone()
    {
        w.reset();
        phone.reset();
    }

    QString status() const { return phone->status(); }
    void dial(const QString& number)
    {
        w->setNumber(number);
        w->button(QStringLiteral("Picture6"))->click();
    }
    void hangUp() { w->button(QStringLiteral("Picture8"))->click(); }
    QStringList problems() const
    {
        QStringList said;
        for (const rtc::Event& e : tee->events)
            if (!e.registrationProblem.isEmpty())
                said << e.registrationProblem;
        return said;
    }
    bool toldEncrypted() const
    {
        return std::any_of(tee->events.begin(), tee->events.end(), [](const rtc::Event& e) {
            return e.type == rtc::EventType::Media && e.mediaEventType == rtc::MediaEventType::Started
                && e.mediaEncrypted;
        });
    }
    const rtc::Event* disconnection() const
    {
        for (const rtc::Event& e : tee->events)
            if (e.type == rtc::EventType::SessionStateChange && e.sessionState == rtc::SessionState::Disconnected)
                return &e;
        return nullptr;
    }
};

// The UDP ports this process has bound (from the kernel's socket tables).
QList<quint16> ownUdpPorts()
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QString link = QFileInfo(fds.filePath(fd)).symLinkTarget();
        const QString text = target.isEmpty() ? link : target;
        const qsizetype at = text.indexOf(QLatin1String("socket:["));
        if (at >= 0)
            inodes.insert(text.mid(at + 8).chopped(1));
    }
    QList<quint16> ports;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine();
        while (!f.atEnd()) {
            const QStringList cols = QString::fromLatin1(f.readLine()).simplified().split(QLatin1Char(' '));
            if (cols.size() > 9 && inodes.contains(cols[9]))
                ports << static_cast<quint16>(cols[1].section(QLatin1Char(':'), 1).toUShort(nullptr, 16));
        }
    }
    return ports;
}

// One G.711 mu-law byte as a linear sample.
int ulawToLinear(unsigned char u)
{
    u = static_cast<unsigned char>(~u);
    const int exponent = (u >> 4) & 0x07;
    const int mantissa = u & 0x0F;
    const int magnitude = ((mantissa << 3) + 0x84) << exponent;
    return (u & 0x80) ? (0x84 - magnitude) : (magnitude - 0x84);
}

// Watches the loopback for the far end's RTP (from the lab peers' media ports
// to this process's own, watch()), and tells whether its payloads read as the
// lab's tone in PCMU: a 700 Hz tone
// at an amplitude of 8000 never decodes above 9000, while random bytes (an
// encrypted payload) do in all but a vanishing share of packets. Needs raw
// sockets (root, as CI runs).
class LoopbackRtp {
public:
    LoopbackRtp()
    {
        m_fd = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        if (m_fd < 0)
            return;
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~LoopbackRtp()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool usable() const { return m_fd >= 0; }
    // Counts the packets sent to these ports (the phone's call, not another
    // test's on the same loopback).
    void watch(const QList<quint16>& ports) { m_ports = ports; }
    int packets = 0;          // the far end's RTP packets seen
    int toneLikePackets = 0;  // of those, payloads that read as the tone in PCMU

private:
    void read()
    {
        unsigned char buffer[2048];
        for (;;) {
            sockaddr_ll from{};
            socklen_t fromLen = sizeof(from);
            const ssize_t n =
                ::recvfrom(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0)
                return;
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue;  // each loopback packet is seen going out and coming in
            const auto* ip = reinterpret_cast<const iphdr*>(buffer);
            const std::size_t ipLen = static_cast<std::size_t>(ip->ihl) * 4;
            if (n < static_cast<ssize_t>(ipLen + sizeof(udphdr) + 12 + 160) || ip->protocol != IPPROTO_UDP)
                continue;
            const auto* udp = reinterpret_cast<const udphdr*>(buffer + ipLen);
            const int source = ntohs(udp->source);
            if (!m_ports.contains(ntohs(udp->dest)))
                continue;
            const unsigned char* rtp = buffer + ipLen + sizeof(udphdr);
            // From a peer's media port (the lab's 30000-40000), RTP version 2, PCMU.
            if (source < 30000 || source > 40000 || (rtp[0] & 0xC0) != 0x80 || (rtp[1] & 0x7F) != 0)
                continue;
            ++packets;
            int loudest = 0;
            for (int i = 0; i < 160; ++i)
                loudest = std::max(loudest, std::abs(ulawToLinear(rtp[12 + i])));
            if (loudest <= 9000)
                ++toneLikePackets;
        }
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<quint16> m_ports;
};

SipLab::Options tlsLab()
{
    SipLab::Options o;
    o.tls = true;
    o.peerMediaEncryption = QStringLiteral("srtp-mand");
    o.secondPeer = true;  // no encryption at all
    o.player = QStringLiteral("aubridge,nowhere");
    return o;
}

}  // namespace

class TestTls : public QObject {
    Q_OBJECT
    SharedSipLabs m_labs;

    SipLab* lab()
    {
        SipLab* shared = m_labs.get(tlsLab());
        if (!shared)
            qWarning("%s", qPrintable(m_labs.error()));
        return shared;
    }

private slots:
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through with-pulse.sh"); }
    void cleanup() { m_labs.settle(); }
    void cleanupTestCase() { m_labs.clear(); }

    // Registered and calling over TLS, the call's audio in SRTP: the registrar
    // sees the phone's requests over TLS only, the phone has no SIP port, and
    // the far end's packets on the wire are not its tone.
    void registerAndCallOverTlsWithSrtp()
    {
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        const QString server = lab.tlsServer(SipLab::TlsServer::Trusted);
        TlsPhone phone(server, lab.caFile());
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        const auto used = phone.tee->engine()->core()->getTransportsUsed();
        QCOMPARE(used->getUdpPort(), 0);
        QCOMPARE(used->getTcpPort(), 0);
        QVERIFY(phone.problems().isEmpty());

        LoopbackRtp wire;
        phone.dial(QString::fromLatin1(SipLab::PeerUser));
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_ESTABLISHED"), kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(phone.toldEncrypted(), kWait);
        const auto call = phone.tee->engine()->currentCall();
        QVERIFY(call);
        QCOMPARE(call->getCurrentParams()->getMediaEncryption(), linphone::MediaEncryption::SRTP);
        // The call's sockets are the only UDP sockets the phone has over TLS.
        wire.watch(ownUdpPorts());
        if (wire.usable()) {
            QTRY_VERIFY_WITH_TIMEOUT(wire.packets >= 50, kWait);
            QCOMPARE(wire.toneLikePackets, 0);
        } else {
            qWarning("no raw socket (not root): the payloads on the wire were not looked at");
        }
        phone.hangUp();
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_CLOSED"), kWait));

        const QStringList transports = lab.transportsFrom(QString::fromLatin1(SipLab::PhoneUser));
        QVERIFY(transports.contains(QStringLiteral("tls")));
        QCOMPARE(transports.count(QStringLiteral("tls")), transports.size());
    }

    // A call to the phone reaches it over the connection it keeps to the
    // server (it listens nowhere else), encrypted too.
    void incomingCallOverTheConnection()
    {
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        TlsPhone phone(lab.tlsServer(SipLab::TlsServer::Trusted), lab.caFile());
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY(lab.command(QStringLiteral("dial"),
                            QStringLiteral("sip:%1@%2").arg(QString::fromLatin1(SipLab::PhoneUser), lab.server())));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        phone.w->button(QStringLiteral("Picture6"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(phone.toldEncrypted(), kWait);
        phone.hangUp();
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_CLOSED"), kWait));
    }

    // Over TCP too the phone opens no SIP port: it registers, calls and is
    // called over the one connection it makes to the server.
    void tcpWithoutAPortOfItsOwn()
    {
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        TlsPhone phone(lab.tcpServer(), QString(), LinphoneClient::Options::MediaEncryption::None, QString(),
                       LinphoneClient::Options::Transport::Tcp);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        const auto used = phone.tee->engine()->core()->getTransportsUsed();
        QCOMPARE(used->getUdpPort(), 0);
        QCOMPARE(used->getTlsPort(), 0);
        QVERIFY(ownUdpPorts().isEmpty());
        // From the far end without encryption, as none is asked here.
        QVERIFY(lab.command(QStringLiteral("dial"),
                            QStringLiteral("sip:%1@%2").arg(QString::fromLatin1(SipLab::PhoneUser), lab.server()),
                            SipLab::SecondPeer));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        phone.w->button(QStringLiteral("Picture6"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        phone.hangUp();
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_CLOSED"), kWait, nullptr, SipLab::SecondPeer));
        const QStringList transports = lab.transportsFrom(QString::fromLatin1(SipLab::PhoneUser));
        QVERIFY(transports.contains(QStringLiteral("tcp")));
        QVERIFY(!transports.contains(QStringLiteral("udp")));
    }

    // Without TLS, DTLS-SRTP encrypts: its keys are agreed in the media path,
    // never in the signalling a listener on the path could read.
    void dtlsOverUdp()
    {
        SipLab::Options options;
        options.peerMediaEncryption = QStringLiteral("dtls_srtp");
        options.player = QStringLiteral("aubridge,nowhere");
        SipLab* shared = m_labs.get(options);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        TlsPhone phone(lab.server(), QString(), LinphoneClient::Options::MediaEncryption::Dtls, QString(),
                       LinphoneClient::Options::Transport::Udp);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(QString::fromLatin1(SipLab::PeerUser));
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_ESTABLISHED"), kWait));
        QTRY_VERIFY_WITH_TIMEOUT(phone.toldEncrypted(), kWait);
        QCOMPARE(phone.tee->engine()->currentCall()->getCurrentParams()->getMediaEncryption(),
                 linphone::MediaEncryption::DTLS);
        phone.hangUp();
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_CLOSED"), kWait));
    }

    // ZRTP is agreed in the media path: a far end that does not take part
    // connects, but the call is ended rather than left silent (or in the
    // clear), and its end says the far end could not take it.
    void zrtpWithAFarEndWithoutIt()
    {
        SipLab::Options options;
        options.player = QStringLiteral("aubridge,nowhere");
        SipLab* shared = m_labs.get(options);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        TlsPhone phone(lab.server(), QString(), LinphoneClient::Options::MediaEncryption::Zrtp, QString(),
                       LinphoneClient::Options::Transport::Udp);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(QString::fromLatin1(SipLab::PeerUser));
        QTRY_VERIFY_WITH_TIMEOUT(phone.disconnection(), kWait + CallTracker::EncryptionWaitMs);
        QCOMPARE(phone.disconnection()->disconnectStatus, 488);
        QVERIFY(!phone.toldEncrypted());
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_CLOSED"), kWait));
    }

    // Encryption set to none is honoured over TLS too, and the wire check
    // above is seen to catch a call in the clear: the far end's tone in PCMU.
    void noEncryptionAskedSendsTheToneInTheClear()
    {
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        TlsPhone phone(lab.tlsServer(SipLab::TlsServer::Trusted), lab.caFile(),
                       LinphoneClient::Options::MediaEncryption::None);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        LoopbackRtp wire;
        if (!wire.usable())
            QSKIP("no raw socket (not root)");
        phone.dial(QString::fromLatin1(SipLab::SecondPeerUser));
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_INCOMING"), kWait, nullptr, SipLab::SecondPeer));
        QVERIFY(lab.command(QStringLiteral("accept"), QString(), SipLab::SecondPeer));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        wire.watch(ownUdpPorts());
        QTRY_VERIFY_WITH_TIMEOUT(wire.toneLikePackets >= 50, kWait);
        QVERIFY(!phone.toldEncrypted());
        phone.hangUp();
        QVERIFY(lab.waitEvent(QStringLiteral("CALL_CLOSED"), kWait, nullptr, SipLab::SecondPeer));
    }

    // The server is checked against the system's trust store and, beside it,
    // the provider's own CA when one is set.
    void authorities_data()
    {
        QTest::addColumn<QString>("providerCa");   // "lab": the lab's CA; else a path as it is
        QTest::addColumn<QString>("systemStore");  // "lab": the lab's CA; empty: the system's own
        QTest::addColumn<bool>("registers");
        QTest::newRow("provider's CA beside the system's") << "lab"
                                                           << "" << true;
        QTest::newRow("the system's alone, lab CA not in it") << ""
                                                              << "" << false;
        QTest::newRow("lab CA in the system's store") << ""
                                                      << "lab" << true;
        QTest::newRow("no authority at all") << "/nonexistent/ca.pem"
                                             << "/nonexistent/ca-certificates.crt" << false;
    }
    void authorities()
    {
        QFETCH(QString, providerCa);
        QFETCH(QString, systemStore);
        QFETCH(bool, registers);
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        const auto path = [&lab](const QString& given) { return given == QLatin1String("lab") ? lab.caFile() : given; };
        TlsPhone phone(lab.tlsServer(SipLab::TlsServer::Trusted), path(providerCa),
                       LinphoneClient::Options::MediaEncryption::Srtp, path(systemStore));
        if (registers) {
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
            QVERIFY(phone.problems().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!phone.problems().isEmpty(), kWait);
            QVERIFY2(phone.problems().constFirst().contains(QLatin1String("not signed by an authority")),
                     qPrintable(phone.problems().constFirst()));
            QCOMPARE(phone.status(), status::NotRegistered);
        }
    }

    // A server whose certificate fails the check gets nothing: no REGISTER
    // (so no credentials) reaches it, the status says "Not Registered", and
    // the person is told once which server and why.
    void refusedServer_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("reason");
        QTest::newRow("untrusted CA") << int(SipLab::TlsServer::Untrusted)
                                      << "its certificate is not signed by an authority this computer trusts";
        QTest::newRow("wrong name") << int(SipLab::TlsServer::WrongName)
                                    << "its certificate was issued for another name";
        QTest::newRow("expired") << int(SipLab::TlsServer::Expired) << "its certificate has expired";
    }
    void refusedServer()
    {
        QFETCH(int, which);
        QFETCH(QString, reason);
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        const int before = lab.transportsFrom(QString::fromLatin1(SipLab::PhoneUser)).size();
        const int registersBefore = lab.registrations(QString::fromLatin1(SipLab::PhoneUser));
        const int refusalsBefore = lab.tlsHandshakesRefused(static_cast<SipLab::TlsServer>(which));
        const QString server = lab.tlsServer(static_cast<SipLab::TlsServer>(which));
        TlsPhone phone(server, lab.caFile());
        QTRY_VERIFY_WITH_TIMEOUT(!phone.problems().isEmpty(), kWait);
        const QString said = phone.problems().constFirst();
        QVERIFY2(said.contains(server) && said.contains(reason), qPrintable(said));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::NotRegistered, kWait);
        QCOMPARE(phone.phone->strRegState(), regstate::NotRegistered);
        // The engine tries again (every 2 s here), and is refused again; the
        // person is not told again. (Each row's server is refused by this
        // row's phone alone: its first try, the probe's, and the tries after.)
        const auto refusedServer = static_cast<SipLab::TlsServer>(which);
        QTRY_VERIFY_WITH_TIMEOUT(lab.tlsHandshakesRefused(refusedServer) >= refusalsBefore + 3, kWait);
        QCOMPARE(phone.problems().size(), 1);
        QCOMPARE(lab.transportsFrom(QString::fromLatin1(SipLab::PhoneUser)).size(), before);
        QCOMPARE(lab.registrations(QString::fromLatin1(SipLab::PhoneUser)), registersBefore);
    }

    // A server that refuses the connection (nothing listens on its port): the
    // person is told which and why, with "Not Registered". (That a server
    // refusing it while it restarts, after the phone had registered, is told
    // by the status line alone, the network lab's TLS restart row shows.)
    void unreachableServerTold()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString server = QStringLiteral("localhost:%1").arg(closed.serverPort());
        closed.close();
        SipLab* shared = lab();
        QVERIFY(shared);
        TlsPhone phone(server, shared->caFile());
        QTRY_VERIFY_WITH_TIMEOUT(!phone.problems().isEmpty(), kWait);
        const QString said = phone.problems().constFirst();
        QVERIFY2(said.contains(server) && said.contains(QLatin1String("it refused the connection")), qPrintable(said));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::NotRegistered, kWait);
        QCOMPARE(phone.problems().size(), 1);
    }

    // Encryption is mandatory: a far end that offers none gets no call, and the
    // disconnection carries the refusal for the person.
    void peerWithoutSrtpGetsNoCall()
    {
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        TlsPhone phone(lab.tlsServer(SipLab::TlsServer::Trusted), lab.caFile());
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(QString::fromLatin1(SipLab::SecondPeerUser));
        QTRY_VERIFY_WITH_TIMEOUT(phone.disconnection(), kWait);
        const rtc::Event* end = phone.disconnection();
        QVERIFY2(end->disconnectStatus >= 400, qPrintable(QString::number(end->disconnectStatus)));
        QVERIFY(!end->disconnectReason.isEmpty());
        QVERIFY(!phone.toldEncrypted());
        QVERIFY(
            !lab.eventsSeen(SipLab::SecondPeer).join(QLatin1Char('\n')).contains(QLatin1String("CALL_ESTABLISHED")));
    }

    // Over TLS no SIP datagram reaches the phone: it has no UDP socket a forged
    // INVITE could be sent to, and one sent anyway finds nothing listening.
    void forgedUdpInviteFindsNobody()
    {
        SipLab* shared = lab();
        QVERIFY(shared);
        SipLab& lab = *shared;
        TlsPhone phone(lab.tlsServer(SipLab::TlsServer::Trusted), lab.caFile());
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY2(ownUdpPorts().isEmpty(), qPrintable(QString::number(ownUdpPorts().size())));

        // Sent where a phone on UDP would listen by default: the kernel answers
        // that no one holds the port (the next send on the socket fails).
        const int forger = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(forger >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5060);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(forger, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 0);
        const QByteArray invite = "INVITE sip:" + QByteArray(SipLab::PhoneUser)
                                + "@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKforged\r\n"
                                  "Max-Forwards: 70\r\nFrom: <sip:666@127.0.0.1>;tag=f\r\nTo: <sip:"
                                + SipLab::PhoneUser
                                + "@127.0.0.1>\r\nCall-ID: forged@lab\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
        const auto refused = [&] {
            return ::send(forger, invite.constData(), static_cast<std::size_t>(invite.size()), 0) < 0
                && errno == ECONNREFUSED;
        };
        QTRY_VERIFY_WITH_TIMEOUT(refused(), kWait);
        ::close(forger);
        QCOMPARE(phone.status(), status::ReadyToCall);
        QVERIFY(std::none_of(phone.tee->events.begin(), phone.tee->events.end(), [](const rtc::Event& e) {
            return e.type == rtc::EventType::SessionStateChange && e.sessionState == rtc::SessionState::Incoming;
        }));
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
