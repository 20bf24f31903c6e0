#pragma once

#include "lab/BaresipControl.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A calling service on 127.0.0.1 for integration tests and the demo: kamailio as
// registrar and proxy with digest authentication, and baresip as the far end,
// auto-answering with a tone file as its source and taking commands over
// ctrl_tcp. Everything lives in a temporary folder on free ports and is stopped
// when the lab goes, also when a test fails. PulseAudio comes from the wrapper
// script the test runs under (PULSE_SERVER).
class SipLab {
public:
    static constexpr const char* PhoneUser = "1001";
    static constexpr const char* PhonePassword = "s3cr\"et<&>";  // characters that need escaping
    static constexpr const char* PeerUser = "2002";
    static constexpr const char* PeerPassword = "peerpass";
    static constexpr const char* SecondPeerUser = "3003";
    static constexpr const char* SecondPeerPassword = "secondpass";

    struct Options {
        QString phoneUser = QString::fromLatin1(PhoneUser);
        QString phonePassword = QString::fromLatin1(PhonePassword);
        QString peerUser = QString::fromLatin1(PeerUser);
        QString peerPassword = QString::fromLatin1(PeerPassword);
        bool echo = false;        // the peer answers by sending back what it hears
        bool peerAnswers = true;  // false: the peer rings until told to "accept" or "hangup"
        bool secondPeer = false;  // a second far end (SecondPeerUser), ringing until told to answer
        // Without echo: the WAV (16-bit mono) the peer plays into each call; empty: a 700 Hz tone.
        QString sourceFile;
        // Where the peer rings (its alert) and, without echo, plays what it hears;
        // "aubridge,NAME" (a device of the audio bridge with nothing on its
        // other side) for nowhere.
        QString player = QStringLiteral("alsa,default");
        QString rtpPorts = QStringLiteral("30000-40000");  // the peers' media ports, "first-last"
        // The registrar also takes SIP over TLS, on one port per certificate
        // (TlsServer), made with openssl in the lab's folder, and over TCP
        // (tcpServer()); the peers stay on UDP.
        bool tls = false;
        // The first peer's media encryption as baresip's account names it
        // ("srtp-mand", "dtls_srtp"...); empty: none. The second peer has none.
        QString peerMediaEncryption;
    };
    // The registrar's TLS ports, each showing a certificate of its own; all
    // but Untrusted are signed by the lab's CA (caFile()).
    enum class TlsServer {
        Trusted,    // for "localhost", valid
        WrongName,  // for another name
        Expired,    // for "localhost", expired years ago
        Untrusted,  // for "localhost", signed by a CA nobody trusts
    };
    // Which far end a command or an event belongs to.
    enum PeerIndex { FirstPeer = 0, SecondPeer = 1 };

    // maxExpires: the registrar shortens registrations to this many seconds.
    explicit SipLab(int maxExpires = 3600);
    SipLab(Options options, int maxExpires = 3600);
    ~SipLab();
    SipLab(const SipLab&) = delete;
    SipLab& operator=(const SipLab&) = delete;

    bool start();  // false with error() set
    QString error() const { return m_error; }

    bool startKamailio();
    void stopKamailio();

    QString server() const;  // "127.0.0.1:port" of the registrar
    // "localhost:port" of one of the registrar's TLS ports (Options::tls).
    QString tlsServer(TlsServer which) const;
    // "127.0.0.1:port" of the registrar's TCP port (Options::tls).
    QString tcpServer() const;
    // The lab CA's certificate (PEM), for the phone to trust.
    QString caFile() const;
    QString folder() const { return m_dir.path(); }
    quint16 serverPort() const { return m_kamailioPort; }
    quint16 peerSipPort() const { return m_peers.front()->sipPort; }

    // The registrar and every peer still run, their control channels open.
    bool running() const;
    int peerCount() const { return static_cast<int>(m_peers.size()); }

    // How many REGISTER requests with the user's credentials reached the
    // registrar, over all its starts (the registrar's own log line, written
    // before it checks them).
    int registrations(const QString& user) const;

    // baresip's control channel.
    bool command(const QString& name, const QString& params = QString(), PeerIndex peer = FirstPeer);
    // Waits for a baresip event of that type (e.g. "CALL_ESTABLISHED"); its
    // "param" goes to param. Events seen before are kept and consumed in order.
    bool waitEvent(const QString& type, int timeoutMs, QString* param = nullptr, PeerIndex peer = FirstPeer);
    QStringList eventsSeen(PeerIndex peer = FirstPeer) const { return m_peers.at(peer)->control.seen(); }
    void clearEvents(PeerIndex peer = FirstPeer) { m_peers.at(peer)->control.clearEvents(); }
    // Also the record of every event seen, for a long run that needs none of it.
    void forgetEvents()
    {
        for (const auto& p : m_peers)
            p->control.forgetEvents();
    }

    // Sends one request through the registrar as the first peer's user would (a
    // request line and headers of ours, digest authentication answered), from a
    // socket of its own; the final status code, 0 when none came in time.
    int sendRequest(const QByteArray& method, const QString& toUser, const QByteArray& contentType,
                    const QByteArray& body, int timeoutMs);
    // TLS handshakes on that port that the client broke off (kamailio's log).
    int tlsHandshakesRefused(TlsServer which) const;
    // The transports ("udp", "tls"...) over which requests from that user (From)
    // reached the registrar, one entry per request, in order.
    QStringList transportsFrom(const QString& user) const;
    // The request URIs of the requests of that method the registrar has seen, in order.
    QStringList requestUris(const QByteArray& method) const;

    static quint16 freeUdpPort();
    static quint16 freeTcpPort();

private:
    struct Peer {
        QString user;
        QString password;
        bool answers = true;
        QString name;  // its folder and log
        QProcess process;
        BaresipControl control;
        quint16 sipPort = 0;
        quint16 controlPort = 0;
    };
    bool startBaresip(Peer& peer);
    // The CA, the servers' certificates and the TLS module's configuration.
    bool makeCertificates();
    QByteArray tlsConfig() const;

    Options m_options;
    int m_maxExpires;
    QTemporaryDir m_dir;
    QProcess m_kamailio;
    std::vector<std::unique_ptr<Peer>> m_peers;
    quint16 m_kamailioPort = 0;
    std::vector<quint16> m_tlsPorts;  // by TlsServer
    quint16 m_tcpPort = 0;
    QString m_error;
};
