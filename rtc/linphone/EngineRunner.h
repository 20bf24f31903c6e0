#pragma once

#include "rtc/linphone/EngineOptions.h"
#include "rtc/linphone/LocalRoute.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace linphone {
class Call;
class Core;
class CoreListener;
}  // namespace linphone

class NatTraversal;
class QSocketNotifier;
class SipSocketGuard;

// Makes the engine's core from our configuration and runs it. The core lives on
// the GUI thread and runs (iterate()) when there is work: at once when a
// datagram from the account's server arrives on its SIP socket, often while a
// call, a registration or a recent exchange is under way, seldom otherwise.
// Every datagram the engine reads has passed the socket's guard, which lets
// through only the servers trusted here. Nothing of the engine is written to
// disk; the password lives only in its memory.
class EngineRunner final : public QObject {
    Q_OBJECT
public:
    explicit EngineRunner(const EngineOptions& options);
    ~EngineRunner() override;

    // Starts, on a thread of its own, the engine's slowest one-time set-up (the
    // media encryption library's self-tests, a few hundred milliseconds), so
    // that it is done by the time the user has logged in. Call it early, once;
    // start() waits for it when it has not finished.
    static void prepare();

    // Makes, configures and starts the core, `listener` hearing it; false when
    // the engine cannot be made or started.
    bool start(const std::shared_ptr<linphone::CoreListener>& listener);
    // From now on runs the core when there is work.
    void run();
    // Stops watching the socket and stops the core (its listener first).
    void stop();

    const std::shared_ptr<linphone::Core>& core() const { return m_core; }

    // Runs after every run of the engine: hands over what it reported.
    void setAfterRun(std::function<void()> afterRun) { m_afterRun = std::move(afterRun); }
    // Something is under way (a request of ours, an event): run often for a while.
    void busyNow();
    // The desktop says the way to the network may have changed (an address, a
    // route, a resume from suspend): register again now, not at the engine's
    // next look at the network.
    void networkChanged();
    // The registrar granted or renewed the registration: the STUN server is asked
    // again unless its answer is recent (see NatTraversal).
    void registrationRenewed();
    // True while the STUN server is known to answer and calls ask it.
    bool stunInUse() const;
    // The address the media description for that call (an answer, or one to a
    // re-INVITE) should carry instead of the local one: empty for the engine's
    // own choice. For a caller reached over IPv4: the router's outside address
    // the STUN server saw, or, on a dual-stack machine without STUN, the local
    // IPv4 address (the engine would offer IPv6 to an IPv4 caller); for a caller
    // on one of the machine's own networks, the local address.
    QString mediaAddressFor(const std::shared_ptr<linphone::Call>& call) const;
    // Runs `place`, which places a call, without the TURN relay among the
    // call's candidates (see NatTraversal::withoutRelay).
    void placeWithoutRelay(const std::function<void()>& place);
    // A registration is under way: run often until it has an outcome.
    void setRegistering(bool registering) { m_registering = registering; }

    // Datagrams from that server ("host[:port]", a name is resolved) reach the engine.
    void trustServer(const QString& hostPort);
    // Requests must name this user at the account's domain, a trusted server, one
    // of this machine's addresses or a host added here (the contact the registrar
    // was given); others are answered 404 by the socket's guard.
    void acceptRequestsFor(const QString& user, const QString& domain);
    void addOwnHost(const QString& host);
    // True when every datagram the engine reads comes from a trusted server.
    bool serverGuarded() const;
    // Datagrams refused because they did not come from a trusted server.
    quint64 refusedDatagrams() const;
    int iterateInterval() const { return m_iterate.interval(); }
    const EngineOptions& options() const { return m_options; }

private:
    // The engine's SIP datagram port; 0 when it has none (TCP, TLS).
    quint16 udpPort() const;
    void runEngine();
    void drainSocket();
    void schedule();
    // Follows the default routes: the engine down while there is none, its
    // channels and registration made anew when an address changes; `told`: the
    // desktop said something changed, so the registration is renewed anyway.
    void followRoute(bool told);

    const EngineOptions& m_options;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<linphone::CoreListener> m_listener;
    std::function<void()> m_afterRun;
    QTimer m_iterate;
    SipSocketGuard* m_guard = nullptr;
    QElapsedTimer m_lastActivity;  // a datagram from the server, or one of our requests
    bool m_registering = false;
    bool m_kicked = false;  // an immediate run is queued
    bool m_stopped = false;
    LocalRoute m_route;                       // the addresses the engine last used
    QSocketNotifier* m_routeWatch = nullptr;  // the kernel says a route moved; none: looked at on a timer
    QElapsedTimer m_routeLooked;
    NatTraversal* m_nat;
    QTemporaryDir m_certificates;  // the engine's own DTLS certificate, for this run
};
