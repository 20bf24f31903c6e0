#pragma once

#include "lab/net/PeerControl.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A home and a provider in network namespaces of their own, for tests that need a
// real network between the phone and its service:
//
//   phone ns                 router ns                          provider ns
//   eth0 192.168.77.10 ---- lan 192.168.77.1 | wan 10.77.0.2 ---- wan 10.77.0.1
//   (default via .1)         nftables masquerade on wan          kamailio :5060
//                            forwarding, a settable UDP          baresip  :5070 (peer)
//                            mapping lifetime, an outage switch  turnserver :3478 (STUN)
//
// The addresses exist only inside the lab's namespaces; none of the links touches
// the machine's own network, and the provider has no route out: nothing leaves the
// machine. The namespaces are named "<Prefix><pid>-<role>"; start() removes those
// left by earlier runs whose process is gone, the destructor removes its own with
// every process inside. Needs root (CAP_NET_ADMIN), iproute2 and nft.
class NetLab {
public:
    static constexpr const char* Prefix = "spnetlab";
    static constexpr const char* PhoneAddress = "192.168.77.10";
    static constexpr const char* RouterLanAddress = "192.168.77.1";
    static constexpr const char* RouterWanAddress = "10.77.0.2";
    static constexpr const char* ProviderAddress = "10.77.0.1";
    // IPv6, where the options ask for it: routed, no address rewriting.
    static constexpr const char* PhoneAddress6 = "fd40:77::10";
    static constexpr const char* RouterLanAddress6 = "fd40:77::1";
    static constexpr const char* RouterWanAddress6 = "fd40:8::2";
    static constexpr const char* ProviderAddress6 = "fd40:8::1";
    static constexpr quint16 RegistrarPort = 5060;
    static constexpr quint16 PeerPort = 5070;
    static constexpr quint16 StunPort = 3478;
    // SIP over TLS (Options::tls): the registrar's port and the name its
    // certificate carries, which the phone's namespace resolves to it.
    static constexpr quint16 TlsPort = 5061;
    static constexpr const char* ServerName = "sip.netlab.test";
    static constexpr const char* PhoneUser = "1001";
    static constexpr const char* PhonePassword = "phonepass";
    static constexpr const char* PeerUser = "2002";
    static constexpr const char* PeerPassword = "peerpass";
    static constexpr const char* RelayUser = "home";
    static constexpr const char* RelayPassword = "relaypass";
    static constexpr int PeerToneHz = 700;  // what the peer says in a call: a sine

    enum class Family {
        V4,         // IPv4 only
        V6Only,     // the home has IPv6 alone; the registrar, STUN and the peer are reached over IPv6
        DualStack,  // the home has both; the registrar listens on both, the peer speaks IPv4
    };

    struct Options {
        Family family = Family::V4;
        bool nat = true;              // false: the router only forwards and the provider routes to the home
        int udpTimeoutSeconds = 0;    // the router's UDP mapping lifetime; 0: the kernel's (30 s, 120 s once answered)
        int registrarExpires = 3600;  // the registrar shortens registrations to this
        bool peerAnswers = true;      // the peer answers at once; false: it rings until told
        bool relay = false;           // coturn relays too (user RelayUser), not only STUN
        // The router gives each new destination a new outside port (a symmetric
        // NAT), and the peer's media ports take in only what answers what it sent
        // or comes through the relay (a far end behind a strict firewall of its
        // own): only a relayed path carries media.
        bool symmetric = false;
        bool peerIce = false;  // the peer speaks ICE (gathering from the lab's STUN server)
        // The registrar takes SIP over TLS too, on TlsPort, with a certificate
        // for ServerName from the lab's own CA (caFile()); the peer, still on
        // UDP, encrypts its calls' audio (SRTP, mandatory) as the phone does
        // over TLS.
        bool tls = false;
        // The router's lifetime of an established TCP connection's mapping
        // with nothing on it; 0: the kernel's (five days).
        int tcpTimeoutSeconds = 0;
    };

    NetLab();
    explicit NetLab(Options options);
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    // Builds the namespaces and starts the provider's servers. False with error();
    // namespacesFailed() tells that the machine cannot make namespaces at all.
    bool start();
    QString error() const { return m_error; }
    bool namespacesFailed() const { return m_namespacesFailed; }

    QString phoneNs() const { return m_prefix + QStringLiteral("phone"); }
    QString routerNs() const { return m_prefix + QStringLiteral("router"); }
    QString providerNs() const { return m_prefix + QStringLiteral("provider"); }
    QString server() const;        // "10.77.0.1:5060", "[fd40:8::1]:5060" with IPv6
    QString providerHost() const;  // "10.77.0.1", "[fd40:8::1]" where the peer speaks IPv6
    QString stunServer() const;    // "10.77.0.1:3478"
    QString tlsServer() const;     // "sip.netlab.test:5061" (Options::tls)
    QString caFile() const;        // the lab CA's certificate (PEM), for the phone to trust
    QString folder() const { return m_dir.path(); }

    // What happens to the home's network. Each returns false with error() set.
    bool setPhoneAddress(const QString& address);  // a DHCP renewal: the old address goes, a new one comes
    bool setPhoneLink(bool up);                    // up again: the default route comes back as DHCP would give it
    bool setLoss(int percent);                     // the router drops this share of what it forwards; 100: outage
    bool setUdpTimeout(int seconds);
    bool setTcpTimeout(int seconds);  // an established TCP mapping's lifetime when idle
    // The registrar stops (its connections closed as it goes) and, after
    // downMs, starts again with no binding kept: a provider's restart.
    bool restartRegistrar(int downMs);
    // The router drops `inTen` of every ten datagrams the registrar sends the home,
    // in a row (30 % lost at 3, never more than three after another): a
    // renewal's answer lost while the registrar renewed, and a retransmission's
    // answer coming through, as on a lossy line, with no row left to chance.
    bool setRegistrarLoss(int inTen);
    // The router drops every datagram to the STUN server's port: a STUN server
    // that is down or filtered, as the phone sees it.
    bool setStunDropped(bool dropped);
    // The home asleep: nothing passes the router, and its connection tracking
    // sees nothing either, so that its mappings age as they would while the
    // machine behind it sleeps.
    bool setAsleep(bool asleep);

    // Packets counted by the lab's nft counters:
    //   phone ns    "rtp_in"  - RTP from the peer's ports arriving at the phone
    //   router ns   "sip_out" - the phone's datagrams to the registrar's port,
    //               "invite_out" - those of them that are INVITE requests,
    //               "tls_out" - the phone's TCP segments with data to the TLS port
    //   provider ns "rtp_in"  - RTP arriving at the peer's ports ("rtp_in4": over IPv4), "rtp_out" - RTP the peer sent
    // -1 when it cannot be read.
    qint64 counter(const QString& ns, const QString& name) const;
    // The phone's and the provider's media counters back to zero (a second call in a row).
    bool resetCounters();

    // The registrar's log, and how many REGISTER requests with the user's
    // credentials reached it.
    QString registrarLog() const;
    int registrations(const QString& user = QString::fromLatin1(PhoneUser)) const;
    // When the registrar granted the user a binding (each REGISTER it saved, a
    // retransmitted one too), in milliseconds since the epoch, oldest first.
    QList<qint64> grants(const QString& user = QString::fromLatin1(PhoneUser)) const;

    PeerControl& peer() { return m_peer; }

private:
    bool buildNamespaces();
    bool buildIpv6();
    bool startKamailio();
    // The CA and the registrar's certificate, its TLS configuration, and the
    // server's name in the phone's hosts file.
    bool prepareTls();
    bool startBaresip();
    bool startStun();
    bool startIn(QProcess& process, const QString& ns, const QString& program, const QStringList& args,
                 const QString& log);
    bool fail(const QString& why);

    Options m_options;
    QString m_prefix;
    QTemporaryDir m_dir;
    QString m_phoneAddress;
    QStringList m_made;  // namespaces made, removed in reverse order
    QProcess m_kamailio;
    QProcess m_baresip;
    QProcess m_stun;
    PeerControl m_peer;
    QString m_error;
    bool m_namespacesFailed = false;
};
