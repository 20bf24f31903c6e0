#include "rtc/linphone/EngineRunner.h"

#include "rtc/linphone/HostPort.h"
#include "rtc/linphone/NatTraversal.h"
#include "rtc/linphone/TlsProbe.h"
#include "rtc/linphone/card/DesktopCard.h"
#include "rtc/linphone/codec/G711Decoder.h"

#include "rtc/linphone/EngineLog.h"
#include "rtc/linphone/EngineLogForwarder.h"
#include "rtc/linphone/SocketReadHook.h"
#include "sipguard/SipSocketGuard.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <mediastreamer2/msfactory.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <future>
#include <mutex>

#include <dlfcn.h>

namespace {

// Created in memory: a file-backed config would be rewritten whole, password
// hash included. Random ports, so that two phones on one host never share one.
// IPv6 is turned on per account (AccountProvisioning), for a server reached
// over it. The engine's own look at the network (every 5 s) is off: this
// runner follows the default routes itself (see followRoute()). Symmetric RTP:
// media goes back to where the far end's comes from, whatever its offer said.
const char* const kConfig = R"([sip]
sip_port=-1
sip_tcp_port=0
sip_tls_port=0
store_auth_info=0
use_ipv6=0
ipv6_migration_done=1
guess_hostname=1
auto_net_state_mon=0
[rtp]
audio_rtp_port=-1
video_rtp_port=-1
symmetric=1
[video]
capture=0
display=0
automatically_initiate=0
automatically_accept=0
[storage]
uri=null
call_logs_db_uri=null
zrtp_secrets_db_uri=null
[lime]
x3dh_db_path=:memory:
[misc]
max_calls=4
)";

// After a datagram from the server or a request of ours, the engine is run often
// for this long: answers, retransmissions and the calls' next steps follow soon.
constexpr qint64 kLingerMs = 3000;
// Datagrams handed to the engine in one go before other events get their turn.
constexpr int kDrainRounds = 64;

// How often, at most, the runner looks at the default routes by itself when
// the kernel's routing messages cannot be read: the desktop's word
// (networkChanged()) comes at once; this catches what it missed. With the
// messages it looks only when one came, so an idle phone opens no socket.
constexpr qint64 kRouteLookMs = 1000;

// The media library's one-time set-up of SRTP, done ahead of the first core.
std::shared_future<void>& preparation()
{
    static std::shared_future<void> done;
    return done;
}

// The engine's media factory, where its sound cards and codecs are found.
MSFactory* mediaFactoryOf(const std::shared_ptr<linphone::Core>& core)
{
    // The C function behind the C++ wrapper is exported by liblinphone (already
    // loaded) though we link only the wrapper.
    using FactoryOf = MSFactory* (*)(LinphoneCore*);
    const auto factoryOf = reinterpret_cast<FactoryOf>(::dlsym(RTLD_DEFAULT, "linphone_core_get_ms_factory"));
    auto* const c = static_cast<LinphoneCore*>(linphone::Object::sharedPtrToCPtr(core));
    return factoryOf && c ? factoryOf(c) : nullptr;
}

// Ours in place of the media library's: the sound cards on the desktop's
// sound server (see card/DesktopCard.h) and the G.711 decoders, whose
// concealment of a lost packet sounds closer to the speech it replaces
// (codec/G711Decoder.h).
void useOwnMedia(const std::shared_ptr<linphone::Core>& core)
{
    MSFactory* const factory = mediaFactoryOf(core);
    if (!factory) {
        qCWarning(lcEngine) << "cannot reach the engine's sound cards and codecs";
        return;
    }
    codec::install(factory);
    if (!card::install(factory))
        qCWarning(lcEngine) << "no sound server: calls use ALSA's devices";
    core->reloadSoundDevices();
}

// Over TCP and TLS the engine makes no server socket (the library's "don't
// bind"): it connects to the server, and everything comes back over that one
// connection. No UDP socket then either, so nothing from elsewhere reaches the
// engine's parser. UDP is as it always was: one socket on a random port.
void applyTransport(const std::shared_ptr<linphone::Config>& config, EngineOptions::Transport transport)
{
    constexpr int kDisabled = 0;
    constexpr int kDontBind = -2;
    if (transport == EngineOptions::Transport::Udp)
        return;
    config->setInt("sip", "sip_port", kDisabled);
    config->setInt("sip", "sip_tcp_port", transport == EngineOptions::Transport::Tcp ? kDontBind : kDisabled);
    config->setInt("sip", "sip_tls_port", transport == EngineOptions::Transport::Tls ? kDontBind : kDisabled);
}

// The server's certificate checked, with its name, against the system's trust
// store and the provider's own CA; the call's audio encrypted as asked, and
// then mandatorily.
void applySecurity(const std::shared_ptr<linphone::Core>& core, const EngineOptions& options)
{
    core->verifyServerCertificates(true);
    core->verifyServerCn(true);
    if (options.transport == EngineOptions::Transport::Tls) {
        const QByteArray authorities = tlsprobe::authoritiesPem(options.systemCaFile, options.caFile);
        if (authorities.isEmpty())
            qCWarning(lcEngine) << "no certificate authority to check a server against: TLS servers are refused";
        // Never empty, so that no default of the library's stands in: a text
        // with no certificate in it, and every server is refused.
        core->setRootCaData(authorities.isEmpty() ? std::string("-") : authorities.toStdString());
    }
    linphone::MediaEncryption encryption = linphone::MediaEncryption::None;
    switch (options.mediaEncryption) {
    case EngineOptions::MediaEncryption::None:
        break;
    case EngineOptions::MediaEncryption::Srtp:
        encryption = linphone::MediaEncryption::SRTP;
        break;
    case EngineOptions::MediaEncryption::Dtls:
        encryption = linphone::MediaEncryption::DTLS;
        break;
    case EngineOptions::MediaEncryption::Zrtp:
        encryption = linphone::MediaEncryption::ZRTP;
        break;
    }
    if (encryption != linphone::MediaEncryption::None && !core->isMediaEncryptionSupported(encryption)) {
        // Mandatory with nothing to encrypt with: every call fails, none goes in the clear.
        qCWarning(lcEngine) << "the engine cannot encrypt calls as asked" << static_cast<int>(encryption);
    }
    core->setMediaEncryption(encryption);
    core->setMediaEncryptionMandatory(encryption != linphone::MediaEncryption::None);
}

}  // namespace

void EngineRunner::prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        EngineLogForwarder::install(false, false);
        // Not in the installed headers, but exported: mediastreamer counts its
        // users of SRTP, and while we hold one the self-tests never run again.
        using Init = int (*)();
        const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "ms_srtp_init"));
        if (init)
            preparation() = std::async(std::launch::async, [init] { init(); }).share();
    });
}

EngineRunner::EngineRunner(const EngineOptions& options) : m_options(options), m_nat(new NatTraversal(this))
{
    m_iterate.setInterval(m_options.idleIterateMs);
    connect(&m_iterate, &QTimer::timeout, this, &EngineRunner::runEngine);
    m_guard = new SipSocketGuard(this);
    connect(m_guard, &SipSocketGuard::readable, this, &EngineRunner::drainSocket);
}

EngineRunner::~EngineRunner()
{
    stop();
}

void EngineRunner::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_iterate.stop();
    if (m_routeWatch)
        m_routeWatch->setEnabled(false);
    m_nat->release();
    // The engine closes its socket as it stops: stop watching it first.
    m_guard->detach();
    if (m_core) {
        if (m_listener)
            m_core->removeListener(m_listener);
        m_core->stop();
    }
}

bool EngineRunner::start(const std::shared_ptr<linphone::CoreListener>& listener)
{
    EngineLogForwarder::install(m_options.verbose, m_options.traceSip);
    if (preparation().valid())
        preparation().wait();
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();
    const std::shared_ptr<linphone::Config> config = factory->createConfigFromString(kConfig);
    if (!config)
        return false;
    // Both read as the core is made (the retry only then), in milliseconds.
    config->setInt("sip", "keepalive_period", m_options.keepAliveMs);
    // The same CRLF keep-alive on a TCP or TLS connection to the server (the
    // library's default, said here): the router's mapping of the connection,
    // the server's way in for calls, stays up.
    config->setInt("sip", "tcp_tls_keepalive", 1);
    // The server answers each keep-alive (a CRLF "pong"), so a connection that
    // has heard nothing for two of them is taken as dead when the desktop says
    // the network may have changed (see followRoute()), in seconds.
    config->setInt("sip", "unreliable_connection_timeout", std::max(1, 2 * m_options.keepAliveMs / 1000));
    config->setInt("sip", "refresher_retry_after", m_options.registerRetrySeconds * 1000);
    // The call audio's jitter buffer, in milliseconds, and whether it adapts.
    config->setInt("rtp", "audio_jitt_comp", m_options.jitterMs);
    config->setInt("rtp", "audio_adaptive_jitt_comp_enabled", m_options.adaptiveJitter ? 1 : 0);
    applyTransport(config, m_options.transport);
    if (!m_options.bindAddress.isEmpty()) {
        // Signalling and media on that address alone, offered as such.
        config->setString("sip", "bind_address", m_options.bindAddress.toStdString());
        config->setString("rtp", "bind_address", m_options.bindAddress.toStdString());
    }
    {
        // The media library loads every plugin of its folder as the core is made;
        // Debian's holds a video renderer that pulls Qt 5 into our Qt 6 process.
        // We use none of them: give it an empty folder of ours to look in.
        const QTemporaryDir noPlugins;
        if (noPlugins.isValid())
            factory->setMspluginsDir((noPlugins.path() + QLatin1Char('/')).toStdString());
        m_core = factory->createCoreWithConfig(config, nullptr);
    }
    if (!m_core)
        return false;
    if (!socketreadhook::inPlace())
        qCWarning(lcEngine) << "the engine's socket reads do not pass the guard: folded headers reach it as they came";
    useOwnMedia(m_core);
    // The service's registrar is plain; a GRUU handed back would make the proxy loop.
    m_core->removeSupportedTag("gruu");
    // The phone offers no transfer: a call is never taken over by another
    // (Replaces), so none is promised; the socket's guard refuses those that come.
    m_core->removeSupportedTag("replaces");
    m_core->setRing("");  // we ring ourselves, only when asked
    m_core->setRingback("");
    m_core->enableEchoCancellation(m_options.echoCancellation);
    m_core->enableVideoCapture(false);
    m_core->enableVideoDisplay(false);
    m_core->setUseRfc2833ForDtmf(true);
    m_core->setUseInfoForDtmf(false);
    m_core->setUserAgent("Softphone", "1");
    // No chat here: the engine's message store is not set up (no database), and a
    // chat message reaching it crashes the engine. Any that gets past the socket's
    // guard (within a call) is answered "501 Not Implemented" and dropped.
    m_core->disableChat(linphone::Reason::NotImplemented);
    applySecurity(m_core, m_options);
    // DTLS-SRTP needs a certificate of the phone's own, which the engine makes
    // and keeps as a file: in a private folder of this run (mode 0700), gone
    // with the runner. Without a folder the engine ends every DTLS call as it
    // starts, and then aborts the process.
    if (m_certificates.isValid())
        m_core->setUserCertificatesPath((m_certificates.path() + QLatin1Char('/')).toStdString());
    m_listener = listener;
    m_core->addListener(m_listener);
    if (m_core->start() != 0) {
        m_core.reset();
        return false;
    }
    m_route.routesMoved();
    m_route.changed();
    m_routeLooked.start();
    if (m_route.watchDescriptor() >= 0 && !m_routeWatch) {
        m_routeWatch = new QSocketNotifier(m_route.watchDescriptor(), QSocketNotifier::Read, this);
        connect(m_routeWatch, &QSocketNotifier::activated, this, [this] {
            if (m_route.routesMoved())
                followRoute(false);
        });
    }
    m_core->setNetworkReachable(m_route.reachable());
    m_nat->use(m_core, m_options.stunServer, {m_options.turnServer, m_options.turnUser, m_options.turnPassword});
    return true;
}

void EngineRunner::networkChanged()
{
    followRoute(true);
}

void EngineRunner::followRoute(bool told)
{
    if (!m_core)
        return;
    m_routeLooked.start();
    if (m_route.changed()) {
        // Another local address, or the first or last route: what the engine
        // does when its own look at the network finds one (new channels, a new
        // contact, a new registration), at once. Down while there is no route.
        qCInfo(lcEngine) << "default routes now" << m_route.address();
        m_core->setNetworkReachable(false);
        if (m_route.reachable()) {
            m_core->setNetworkReachable(true);
            m_nat->relearn();
        }
        busyNow();
    } else if (told && m_route.reachable()) {
        // The same address (a resume, a lease renewed): the registration renewed
        // now, through a router whose mapping may have gone meanwhile. Over TCP
        // and TLS the connection itself may be dead without a word (the router
        // forgot it while the machine slept): one that has heard nothing of late
        // is closed (outside calls) and the registration goes over a new one.
        if (m_options.transport == EngineOptions::Transport::Udp)
            m_core->refreshRegisters();
        else
            m_core->ensureRegistered();
        m_nat->relearn();
        busyNow();
    }
}

void EngineRunner::registrationRenewed()
{
    m_nat->refresh();
}

bool EngineRunner::stunInUse() const
{
    return m_nat->stunInUse();
}

QString EngineRunner::mediaAddressFor(const std::shared_ptr<linphone::Call>& call) const
{
    if (!m_core || !call)
        return QString();
    // The caller's family as its contact shows it (the offer's "c=" follows it).
    const std::shared_ptr<linphone::Address> contact = m_core->createAddress(call->getRemoteContact());
    QString host = contact ? QString::fromStdString(contact->getDomain()) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QHostAddress literal(host);
    const bool v4 = literal.isNull() ? !m_core->ipv6Enabled() : literal.protocol() == QAbstractSocket::IPv4Protocol;
    if (!v4)
        return QString();
    // A caller on one of the machine's own networks (a PBX in the home) is
    // reached at the local address, not around through the router.
    if (!literal.isNull()) {
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& interface : interfaces) {
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol
                    && literal.isInSubnet(entry.ip(), entry.prefixLength()))
                    return m_core->ipv6Enabled() ? entry.ip().toString() : QString();
            }
        }
    }
    const QHostAddress mapped = m_nat->mappedAddress();
    if (m_nat->stunInUse() && mapped.protocol() == QAbstractSocket::IPv4Protocol)
        return mapped.toString();
    return m_core->ipv6Enabled() ? m_route.v4() : QString();
}

void EngineRunner::placeWithoutRelay(const std::function<void()>& place)
{
    m_nat->withoutRelay(place);
}

quint16 EngineRunner::udpPort() const
{
    const auto transports = m_core ? m_core->getTransportsUsed() : nullptr;
    return transports ? static_cast<quint16>(transports->getUdpPort()) : 0;
}

void EngineRunner::run()
{
    // Over TCP and TLS there is no datagram socket to guard (see applyTransport()).
    if (m_options.transport == EngineOptions::Transport::Udp)
        m_guard->attach(udpPort());
    m_iterate.start();
    busyNow();
}

void EngineRunner::runEngine()
{
    if (!m_core)
        return;
    if (!m_guard->attached() && m_options.transport == EngineOptions::Transport::Udp) {
        // The engine reopened its socket (after a read error): find it again.
        m_guard->attach(udpPort());
    }
    if (!m_routeWatch && m_routeLooked.elapsed() >= kRouteLookMs)
        followRoute(false);
    m_guard->clearHead();
    m_core->iterate();
    if (m_afterRun)
        m_afterRun();
    schedule();
}

void EngineRunner::drainSocket()
{
    // Each iterate() reads one datagram; strangers' are dropped in between.
    bool handed = false;
    for (int i = 0; i < kDrainRounds && m_core; ++i) {
        if (m_guard->clearHead() == SipSocketGuard::Head::Empty)
            break;
        handed = true;
        m_core->iterate();
    }
    if (m_afterRun)
        m_afterRun();
    if (handed)
        busyNow();
    else
        schedule();
}

void EngineRunner::busyNow()
{
    m_lastActivity.start();
    schedule();
    // The engine does much of its work on the iterate() after the one that
    // started it (sending a REGISTER, answering a challenge): run it again soon.
    if (!m_kicked) {
        m_kicked = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_kicked = false;
                runEngine();
            },
            Qt::QueuedConnection);
    }
}

void EngineRunner::schedule()
{
    if (!m_core)
        return;
    // Fast while an exchange is under way; a call that just streams needs the
    // engine's timers less often; otherwise seldom.
    const bool busy = m_registering || (m_lastActivity.isValid() && m_lastActivity.elapsed() < kLingerMs);
    const int interval = busy                     ? m_options.iterateMs
                       : m_core->getCallsNb() > 0 ? m_options.callIterateMs
                                                  : m_options.idleIterateMs;
    if (interval != m_iterate.interval() || !m_iterate.isActive())
        m_iterate.start(interval);
}

void EngineRunner::trustServer(const QString& hostPort)
{
    if (m_options.transport != EngineOptions::Transport::Udp)
        return;  // no socket of ours to let anyone through; see serverGuarded()
    const std::pair<QString, quint16> server = hostport::split(hostPort, 5060);
    const QString& host = server.first;
    const quint16 port = server.second;
    // The server's name and addresses are also hosts a request for this phone may name.
    m_guard->addOwnHost(host.toLatin1());
    const auto trust = [this, port](const QList<QHostAddress>& addresses) {
        for (const QHostAddress& a : addresses) {
            m_guard->allow({a, port});
            m_guard->addOwnHost(a.toString().toLatin1());
        }
    };
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        trust({literal});
        return;
    }
    // Until the name is resolved nothing is trusted, and incoming calls are declined.
    QHostInfo::lookupHost(host, this, [trust, host](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError)
            qCWarning(lcEngine) << "cannot resolve the account's server" << host << info.errorString();
        trust(info.addresses());
    });
}

void EngineRunner::acceptRequestsFor(const QString& user, const QString& domain)
{
    m_guard->acceptRequestsFor(user.toUtf8());
    m_guard->addOwnHost(domain.toLatin1());
}

void EngineRunner::addOwnHost(const QString& host)
{
    m_guard->addOwnHost(host.toLatin1());
}

bool EngineRunner::serverGuarded() const
{
    // Every datagram the engine reads has passed the guard, which lets through
    // only the server's: a call the engine reports came from there. Over TCP
    // and TLS the engine listens nowhere: whatever it reads came over the
    // connection it made to the server itself (over TLS, the server whose
    // certificate and name it checked).
    if (m_options.transport != EngineOptions::Transport::Udp)
        return true;
    return m_guard->filtering();
}

quint64 EngineRunner::refusedDatagrams() const
{
    return m_guard->refused();
}
