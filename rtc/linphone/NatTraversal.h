#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

namespace linphone {
class Core;
}

// How media finds its way out of a home behind a router. With a STUN server
// that answers, the engine gathers candidates for the call's RTP socket (ICE):
// the router's public address and port for that very socket go into offers, and
// a far end that speaks ICE checks the paths itself. Symmetric RTP (set with the
// core) sends media back to wherever the far end's comes from. Without a STUN
// server the phone offers its local address, right on the service's own network
// only.
//
// The engine asks STUN as a call is set up and, when the server does not answer,
// holds the INVITE for its retries (seconds). So STUN is switched on in the
// engine only while this class knows the server answers: it asks the server
// itself, off the call's path, when the engine starts, when the network changes
// and as the registration is renewed (at most once a minute), and keeps the
// answer while it holds; a server that did not answer is asked again every
// RetryMs. A server that is down, filtered or not found costs no
// call any wait.
//
// An answer to a far end that offers no ICE: the engine (liblinphone 5.1) drops
// ICE for such a call and its plain STUN cannot ask from the call's socket, so
// the answer carries mappedAddress() with the call's own RTP port, put there by
// AdvertisedAddress (EngineRunner::mediaAddressFor): right behind a router that
// keeps the port when it can, as home routers do (not the answer to a later
// re-INVITE from the far end: see AdvertisedAddress). The call tracker tells the
// phone when no audio arrives all the same (rtc::MediaEventType::NoIncomingAudio).
// GUI thread.
class NatTraversal final : public QObject {
    Q_OBJECT
public:
    // How long a binding request waits for its answer, each try; three tries.
    static constexpr int AnswerWaitMs = 500;
    static constexpr int Tries = 3;
    // An answer is trusted this long before a renewal asks again.
    static constexpr int KeepMs = 60000;
    // A server that did not answer is asked again this long after (it may have
    // been starting, or the network not yet up), not only at the next renewal.
    static constexpr int RetryMs = 30000;

    explicit NatTraversal(QObject* parent = nullptr);
    ~NatTraversal() override;

    // A TURN server and its credentials; an empty server: none.
    struct Relay {
        QString server;
        QString user;
        QString password;
    };

    // "host", "host:port", "[v6]:port" (3478 when not given); empty or blank: none.
    // With a relay, the relay's server is the one asked (a TURN server answers
    // STUN too; the engine takes one server for both) and ICE gathers a relayed
    // address from it as well.
    void use(const std::shared_ptr<linphone::Core>& core, const QString& stunServer, const Relay& relay = {});
    // The network changed: what was learnt may not hold. Asks again now.
    void relearn();
    // The registration was renewed: asks again unless an answer is recent.
    void refresh();
    // The core is going.
    void release();

    bool stunInUse() const { return m_answers; }
    bool relayInUse() const { return m_answers && !m_relay.server.isEmpty(); }
    // Runs `place` (which places a call) with the relay left out of the call's
    // candidates. liblinphone 5.1 offers the relayed address as the default one,
    // and drops ICE when the answer has none: a far end without ICE would then
    // send to the relay, which lets nothing through for it. So the relay serves
    // answered calls whose offer speaks ICE (the engine gathers as the INVITE
    // comes in); a placed call offers what STUN saw, as without a relay.
    void withoutRelay(const std::function<void()>& place);
    // The router's outside address as the server saw it; null until it answered.
    QHostAddress mappedAddress() const { return m_mapped; }
    // Called each time an asking ends, with whether the server answered.
    std::function<void(bool answered)> onLearnt;

    // The STUN wire format (RFC 5389): a binding request with that 12-byte
    // transaction id, and the address an answer to it maps to (XOR-MAPPED-ADDRESS,
    // else MAPPED-ADDRESS); none when the datagram is not a success answer to it.
    static QByteArray bindingRequest(const QByteArray& transactionId);
    static std::optional<std::pair<QHostAddress, quint16>> mappedBy(const QByteArray& answer,
                                                                    const QByteArray& transactionId);
    // "host" and port of a "host[:port]" text, brackets of an IPv6 literal removed.
    static std::pair<QString, quint16> hostAndPort(const QString& server);

private:
    void ask();
    void resolved(const QList<QHostAddress>& addresses);
    void send();
    void readAnswers();
    void tryAgain();
    void settle(bool answered);
    void apply();
    // The relay's credentials among the core's (signing in replaces them all).
    void keepCredentials();

    std::shared_ptr<linphone::Core> m_core;
    QString m_server;
    Relay m_relay;
    QString m_host;
    quint16 m_port = 3478;
    QHostAddress m_address;
    std::unique_ptr<QUdpSocket> m_socket;
    QTimer m_wait;
    QTimer m_retry;
    QByteArray m_transaction;
    int m_try = 0;
    int m_lookup = -1;  // a name lookup under way
    bool m_asking = false;
    bool m_answers = false;
    bool m_applied = false;  // what the core was last told, once told
    QHostAddress m_mapped;
    QElapsedTimer m_answered;
};
