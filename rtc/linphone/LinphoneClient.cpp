#include "rtc/linphone/LinphoneClient.h"

#include "rtc/linphone/DesktopAudio.h"
#include "rtc/linphone/DesktopDefaults.h"
#include "rtc/linphone/EngineLog.h"
#include "rtc/linphone/LevelMeter.h"
#include "rtc/linphone/LinphoneSession.h"
#include "rtc/linphone/LocalRoute.h"
#include "rtc/linphone/NatTraversal.h"
#include "rtc/linphone/OwnSound.h"
#include "rtc/linphone/ProfileXml.h"
#include "rtc/linphone/RegistrationWatch.h"
#include "sipguard/SipSocketGuard.h"

#include "rtc/IRTCProfile.h"

#include <linphone++/linphone.hh>

#include <QAudioDevice>
#include <QHostInfo>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <future>
#include <mutex>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcEngine, "softphone.rtc.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngineLibrary, "softphone.rtc.engine.library", QtWarningMsg)

namespace {

// The profile as the engine keeps it.
class EngineProfile final : public rtc::IRTCProfile {
public:
    explicit EngineProfile(ProfileXml xml) : data(std::move(xml)) {}
    ProfileXml data;
};

// Created in memory: a file-backed config would be rewritten whole, password
// hash included. Random ports, so that two phones on one host never share one.
const char* const kConfig = R"([sip]
sip_port=-1
sip_tcp_port=0
sip_tls_port=0
store_auth_info=0
ipv6_enabled=0
guess_hostname=1
[rtp]
audio_rtp_port=-1
video_rtp_port=-1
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

std::optional<rtc::SessionState> mapCallState(linphone::Call::State s)
{
    using S = linphone::Call::State;
    switch (s) {
    case S::IncomingReceived:
    case S::PushIncomingReceived: return rtc::SessionState::Incoming;
    case S::OutgoingInit:
    case S::OutgoingProgress:
    case S::OutgoingRinging:
    case S::OutgoingEarlyMedia: return rtc::SessionState::InProgress;
    case S::Connected:
    case S::StreamsRunning: return rtc::SessionState::Connected;
    case S::Error:
    case S::End:
    case S::Released: return rtc::SessionState::Disconnected;
    default: return std::nullopt;
    }
}

void splitHostPort(const QString& hostPort, QString& host, int& port)
{
    host = hostPort;
    port = 5060;
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !hostPort.contains(QLatin1Char(']'))) {
        bool ok = false;
        const int p = hostPort.mid(colon + 1).toInt(&ok);
        if (ok) {
            host = hostPort.left(colon);
            port = p;
        }
    }
}

// After a datagram from the server or a request of ours, the engine is run often
// for this long: answers, retransmissions and the calls' next steps follow soon.
constexpr qint64 kLingerMs = 3000;
// Datagrams handed to the engine in one go before other events get their turn.
constexpr int kDrainRounds = 64;

// Everything liblinphone, mediastreamer and belle-sip log reaches our category,
// from whichever thread logs it: its warnings and errors at info level, so that
// a normal run is quiet and --verbose shows them. Adding a listener also takes
// away the library's own writer to standard output.
class EngineLogForwarder final : public linphone::LoggingServiceListener {
public:
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&, const std::string& domain,
                             linphone::LogLevel level, const std::string& message) override
    {
        switch (level) {
        case linphone::LogLevel::Fatal:
            qCCritical(lcEngineLibrary, "%s: %s", domain.c_str(), message.c_str());
            break;
        case linphone::LogLevel::Error:
        case linphone::LogLevel::Warning:
            qCInfo(lcEngineLibrary, "%s: %s", domain.c_str(), message.c_str());
            break;
        default:
            qCDebug(lcEngineLibrary, "%s: %s", domain.c_str(), message.c_str());
            break;
        }
    }
};

void forwardEngineLog(const LinphoneClient::Options& options)
{
    static const auto forwarder = [] {
        auto f = std::make_shared<EngineLogForwarder>();
        linphone::LoggingService::get()->addListener(f);
        return f;
    }();
    Q_UNUSED(forwarder);
    linphone::LoggingService::get()->setLogLevel(options.traceSip  ? linphone::LogLevel::Message
                                                 : options.verbose ? linphone::LogLevel::Warning
                                                                   : linphone::LogLevel::Error);
}

// The media library's one-time set-up of SRTP, done ahead of the first core.
std::shared_future<void>& preparation()
{
    static std::shared_future<void> done;
    return done;
}

}  // namespace

void LinphoneClient::prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        forwardEngineLog(Options{});
        // Not in the installed headers, but exported: mediastreamer counts its
        // users of SRTP, and while we hold one the self-tests never run again.
        using Init = int (*)();
        const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "ms_srtp_init"));
        if (init)
            preparation() = std::async(std::launch::async, [init] { init(); }).share();
    });
}

// Receives liblinphone's callbacks (inside iterate()) and hands them to the client.
class LinphoneEvents final : public linphone::CoreListener {
public:
    explicit LinphoneEvents(LinphoneClient& client) : m_client(client) {}
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                           const std::shared_ptr<linphone::Account>& account,
                                           linphone::RegistrationState state, const std::string&) override
    {
        m_client.onRegistration(account, static_cast<int>(state), account ? static_cast<int>(account->getError()) : 0);
    }
    void onCallStateChanged(const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Call>& call,
                            linphone::Call::State state, const std::string&) override
    {
        m_client.onCallState(call, static_cast<int>(state));
    }

private:
    LinphoneClient& m_client;
};

LinphoneClient::LinphoneClient() : LinphoneClient(Options{}) {}

LinphoneClient::LinphoneClient(Options options) : m_options(std::move(options))
{
    m_iterate.setInterval(m_options.idleIterateMs);
    connect(&m_iterate, &QTimer::timeout, this, &LinphoneClient::runEngine);
    m_guard = new SipSocketGuard(this);
    connect(m_guard, &SipSocketGuard::readable, this, &LinphoneClient::drainSocket);
    m_watch = new RegistrationWatch(this);
    m_watch->onLapsed = [this] {
        rtc::Event e;
        e.type = rtc::EventType::RegistrationStateChange;
        e.registrationState = rtc::RegistrationState::NotRegistered;
        queue(std::move(e));
    };
}

LinphoneClient::~LinphoneClient()
{
    m_iterate.stop();
    m_handler = nullptr;
    // The engine closes its socket as it stops: stop watching it first.
    m_guard->detach();
    if (m_core) {
        m_core->removeListener(m_listener);
        m_core->stop();
    }
}

rtc::Result LinphoneClient::Initialize()
{
    if (m_core)
        return rtc::result::Ok;
    forwardEngineLog(m_options);
    if (preparation().valid())
        preparation().wait();
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();
    const std::shared_ptr<linphone::Config> config = factory->createConfigFromString(kConfig);
    if (!config)
        return rtc::result::Fail;
    // Both read as the core is made (the retry only then), in milliseconds.
    config->setInt("sip", "keepalive_period", m_options.keepAliveMs);
    config->setInt("sip", "refresher_retry_after", m_options.registerRetrySeconds * 1000);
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
        return rtc::result::Fail;
    // The service's registrar is plain; a GRUU handed back would make the proxy loop.
    m_core->removeSupportedTag("gruu");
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
    nattraversal::use(m_core, m_options.stunServer);
    m_listener = std::make_shared<LinphoneEvents>(*this);
    m_core->addListener(m_listener);
    if (m_core->start() != 0) {
        m_core.reset();
        return rtc::result::Fail;
    }
    // Decoded now, so that the first ring sounds at once.
    m_ring = std::make_unique<OwnSound>(m_options.ringResource, "phone");
    m_ringback = std::make_unique<OwnSound>(m_options.ringbackResource, "phone");
    apply(m_options.devices);
    if (const auto transports = m_core->getTransportsUsed())
        m_guard->attach(static_cast<quint16>(transports->getUdpPort()));
    m_iterate.start();
    busyNow();
    return rtc::result::Ok;
}

void LinphoneClient::networkChanged()
{
    if (!m_core)
        return;
    if (m_route.changed()) {
        // Another local address: what the engine does when its own look at the
        // network finds one (new channels, a new contact, a new registration).
        // Left reachable: without a route the engine's own detection keeps it down.
        m_core->setNetworkReachable(false);
        m_core->setNetworkReachable(true);
    } else {
        // The same address (a resume, a lease renewed): the registration renewed
        // now, through a router whose mapping may have gone meanwhile.
        m_core->refreshRegisters();
    }
    busyNow();
}

void LinphoneClient::runEngine()
{
    if (!m_core)
        return;
    if (!m_guard->attached()) {
        // The engine reopened its socket (after a read error): find it again.
        if (const auto transports = m_core->getTransportsUsed())
            m_guard->attach(static_cast<quint16>(transports->getUdpPort()));
    }
    m_guard->clearHead();
    m_core->iterate();
    flush();
    schedule();
}

void LinphoneClient::drainSocket()
{
    // Each iterate() reads one datagram; strangers' are dropped in between.
    bool handed = false;
    for (int i = 0; i < kDrainRounds && m_core; ++i) {
        if (m_guard->clearHead() == SipSocketGuard::Head::Empty)
            break;
        handed = true;
        m_core->iterate();
    }
    flush();
    if (handed)
        busyNow();
    else
        schedule();
}

void LinphoneClient::busyNow()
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

void LinphoneClient::schedule()
{
    if (!m_core)
        return;
    // Fast while an exchange is under way; a call that just streams needs the
    // engine's timers less often; otherwise seldom.
    const bool busy = m_registering || (m_lastActivity.isValid() && m_lastActivity.elapsed() < kLingerMs);
    const int interval = busy                        ? m_options.iterateMs
        : m_core->getCallsNb() > 0                   ? m_options.callIterateMs
                                                     : m_options.idleIterateMs;
    if (interval != m_iterate.interval() || !m_iterate.isActive())
        m_iterate.start(interval);
}

rtc::Result LinphoneClient::put_EventFilter(int filter)
{
    if (!m_core)
        return rtc::result::NotInitialized;
    m_filter = filter;
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::put_ListenForIncomingSessions(rtc::ListenMode mode)
{
    if (!m_core)
        return rtc::result::NotInitialized;
    m_listen = mode;
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::SetPreferredMediaTypes(int mediaTypes, bool)
{
    if (!m_core)
        return rtc::result::NotInitialized;
    // Audio only: video is never offered or accepted.
    if ((mediaTypes & (rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive)) == 0)
        return rtc::result::InvalidArg;
    return rtc::result::Ok;
}

void LinphoneClient::setEventHandler(rtc::EventHandler handler) { m_handler = std::move(handler); }

rtc::Result LinphoneClient::CreateProfile(const QString& profileXml, std::shared_ptr<rtc::IRTCProfile>& profile)
{
    if (!m_core)
        return rtc::result::NotInitialized;
    std::optional<ProfileXml> parsed = ProfileXml::parse(profileXml);
    if (!parsed)
        return rtc::result::InvalidProfile;
    profile = std::make_shared<EngineProfile>(std::move(*parsed));
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::EnableProfile(const std::shared_ptr<rtc::IRTCProfile>& profile, int)
{
    auto* engineProfile = dynamic_cast<EngineProfile*>(profile.get());
    if (!m_core || !engineProfile)
        return rtc::result::InvalidArg;
    const ProfileXml& p = engineProfile->data;
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();

    const std::shared_ptr<linphone::Address> identity = factory->createAddress(p.userUri.toStdString());
    const QString proxyHost = p.proxy.isEmpty() ? p.registrar : p.proxy;
    const std::shared_ptr<linphone::Address> server =
        factory->createAddress(("sip:" + p.registrar + ";transport=udp").toStdString());
    const std::shared_ptr<linphone::Address> route =
        factory->createAddress(("sip:" + proxyHost + ";transport=udp;lr").toStdString());
    if (!identity || !server || !route)
        return rtc::result::InvalidProfile;

    // One account at a time: a new login replaces the last one, its registration
    // and its credentials. Kept beside it, the old password would still be offered
    // first, and the old account would go on registering (and failing).
    for (const std::shared_ptr<linphone::Account>& old : m_accounts)
        m_core->removeAccount(old);
    m_accounts.clear();
    m_core->clearAllAuthInfo();

    // Digest credentials for any realm of this user; in memory only.
    m_core->addAuthInfo(factory->createAuthInfo(p.account.toStdString(), "", p.password.toStdString(), "", "", ""));

    const std::shared_ptr<linphone::AccountParams> params = m_core->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    params->setRoutesAddresses({route});
    params->setExpires(p.expires);
    params->enableRegister(true);
    const std::shared_ptr<linphone::Account> account = m_core->createAccount(params);
    if (!account)
        return rtc::result::Fail;
    m_accounts.push_back(account);  // current before the engine can report on it
    if (m_core->addAccount(account) != 0) {
        m_accounts.pop_back();
        return rtc::result::Fail;
    }
    m_core->setDefaultAccount(account);
    trustServer(p.registrar);
    if (!p.proxy.isEmpty() && p.proxy != p.registrar)
        trustServer(p.proxy);
    busyNow();
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::CreateSession(rtc::SessionType type, const QString&,
                                          const std::shared_ptr<rtc::IRTCProfile>& profile, int flags,
                                          std::shared_ptr<rtc::IRTCSession>& session)
{
    if (!m_core)
        return rtc::result::NotInitialized;
    if (type == rtc::SessionType::PcToPhone && (flags & rtc::SessionFlagUseProfile) && !profile)
        return rtc::result::InvalidProfile;
    auto created = std::make_shared<LinphoneSession>(m_core, nullptr);
    created->beforeMedia = [this] { useSoundDevices(); };
    std::weak_ptr<LinphoneSession> weak = created;
    created->onCallPlaced = [this, weak](const std::shared_ptr<linphone::Call>& call) {
        if (auto s = weak.lock())
            track(s, call);
    };
    session = created;
    return rtc::result::Ok;
}

void LinphoneClient::track(const std::shared_ptr<LinphoneSession>& session, const std::shared_ptr<linphone::Call>& call)
{
    m_sessions[call.get()] = {call, session};
    std::weak_ptr<LinphoneSession> weak = session;
    session->onLocalState = [this, weak](rtc::SessionState state) {
        if (auto s = weak.lock())
            report(s, state);
    };
    // The invite may already have moved the call on before we knew it.
    if (const auto state = mapCallState(call->getState()))
        report(session, *state);
}

std::shared_ptr<linphone::Call> LinphoneClient::currentCall() const
{
    return m_core ? m_core->getCurrentCall() : nullptr;
}

rtc::Result LinphoneClient::PlayRing(rtc::RingType, bool play)
{
    if (!m_ring)
        return rtc::result::NotInitialized;
    if (play && !m_ring->isPlaying())
        m_ring->play(ISoundOutput::Repeat::Loop);
    else if (!play)
        m_ring->stop();
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::SendDTMF(rtc::DtmfTone tone)
{
    static const char kChars[] = "0123456789*#";
    const int code = static_cast<int>(tone);
    if (code < 0 || code > 11)
        return rtc::result::InvalidArg;
    const std::shared_ptr<linphone::Call> call = currentCall();
    // Sending on a call that is not streaming crashes the engine later on.
    if (!call || call->getState() != linphone::Call::State::StreamsRunning)
        return rtc::result::InvalidSessionState;
    return call->sendDtmf(kChars[code]) == 0 ? rtc::result::Ok : rtc::result::Fail;
}

rtc::Result LinphoneClient::InvokeTuningWizard(quintptr parentWindow)
{
    if (!m_core)
        return rtc::result::NotInitialized;
    if (!m_options.tuningWizard)
        return rtc::result::NotAvailable;
    m_options.tuningWizard(*this, parentWindow);
    stopLevelMeter();
    return rtc::result::Ok;
}

QVector<rtc::SoundDevice> LinphoneClient::devices()
{
    QVector<rtc::SoundDevice> out;
    if (!m_core)
        return out;
    m_core->reloadSoundDevices();
    for (const auto& d : m_core->getExtendedAudioDevices()) {
        rtc::SoundDevice s;
        s.id = QString::fromStdString(d->getId());
        s.name = QString::fromStdString(d->getDeviceName());
        s.canPlay = d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay);
        s.canRecord = d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord);
        out.append(s);
    }
    return out;
}

rtc::SoundChoice LinphoneClient::current()
{
    if (!m_core)
        return {};
    return {QString::fromStdString(m_core->getPlaybackDevice()), QString::fromStdString(m_core->getCaptureDevice()),
            QString::fromStdString(m_core->getRingerDevice())};
}

namespace {

QString nameIn(const QVector<rtc::SoundDevice>& devices, const QString& id)
{
    for (const rtc::SoundDevice& d : devices)
        if (d.id == id)
            return d.name;
    return QString();
}

// The desktop's devices of that name, for the sounds we play and the level we
// read ourselves. On the sound server an output device's id is its sink's name.
QString desktopSink(const QString& name)
{
    const QAudioDevice device =
        desktopaudio::matching(name, QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput());
    return QString::fromUtf8(device.id());
}

QAudioDevice desktopInput(const QString& name)
{
    return desktopaudio::matching(name, QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

}  // namespace

bool LinphoneClient::playTestTone(const QString& playbackId)
{
    if (!m_testTone)
        m_testTone = std::make_unique<OwnSound>(m_options.ringResource, "event");
    m_testTone->setSink(desktopSink(nameIn(devices(), playbackId)));
    m_testTone->play(ISoundOutput::Repeat::Once);
    return true;
}

bool LinphoneClient::startLevelMeter(const QString& captureId, LevelHandler onLevel)
{
    stopLevelMeter();
    m_level = new LevelMeter(desktopInput(nameIn(devices(), captureId)), std::move(onLevel), this);
    return m_level->running();
}

void LinphoneClient::stopLevelMeter()
{
    delete m_level;
    m_level = nullptr;
}

void LinphoneClient::apply(const rtc::SoundChoice& choice)
{
    if (!choice.playback.isEmpty())
        m_chosen.playback = choice.playback;
    if (!choice.capture.isEmpty())
        m_chosen.capture = choice.capture;
    if (!choice.ring.isEmpty())
        m_chosen.ring = choice.ring;
    if (!m_core)
        return;
    const QVector<rtc::SoundDevice> known = useSoundDevices();
    if (choice.ring.isEmpty() && choice.playback.isEmpty())
        return;
    // The sounds we play ourselves: the ring on the ring device, the ring-back
    // where the call is heard.
    if (m_ring && !choice.ring.isEmpty())
        m_ring->setSink(desktopSink(nameIn(known, choice.ring)));
    if (m_ringback && !choice.playback.isEmpty())
        m_ringback->setSink(desktopSink(nameIn(known, choice.playback)));
}

namespace {

// The engine's device for the desktop's default one: the sound server's device
// of that very name first, then one whose name contains it or is contained in it.
QString engineDeviceFor(const QVector<rtc::SoundDevice>& devices, const QString& name, bool playback)
{
    if (name.isEmpty())
        return QString();
    const auto fits = [playback](const rtc::SoundDevice& d) { return playback ? d.canPlay : d.canRecord; };
    for (const rtc::SoundDevice& d : devices)
        if (fits(d) && d.name == name)
            return d.id;
    for (const rtc::SoundDevice& d : devices)
        if (fits(d) && !d.name.isEmpty() && (d.name.contains(name) || name.contains(d.name)))
            return d.id;
    return QString();
}

QString knownDevice(const QVector<rtc::SoundDevice>& devices, const QString& id, bool playback)
{
    for (const rtc::SoundDevice& d : devices)
        if (d.id == id && (playback ? d.canPlay : d.canRecord))
            return id;
    return QString();
}

}  // namespace

QVector<rtc::SoundDevice> LinphoneClient::useSoundDevices()
{
    QVector<rtc::SoundDevice> known = devices();
    if (!m_core)
        return known;
    // A device chosen in the tuning wizard while it is there; otherwise (nothing
    // chosen, or the chosen one unplugged) the desktop's default as it is now,
    // taken afresh before every call, so that a headset made the default is used.
    const auto pick = [&known](const QString& chosen, const QString& desktopDefault, bool playback) {
        const QString id = knownDevice(known, chosen, playback);
        return id.isEmpty() ? engineDeviceFor(known, desktopDefault, playback) : id;
    };
    DesktopDefaults now = DesktopDefaults::query();
    if (now.output.isEmpty())
        now.output = QMediaDevices::defaultAudioOutput().description();
    if (now.input.isEmpty())
        now.input = QMediaDevices::defaultAudioInput().description();
    const QString playback = pick(m_chosen.playback, now.output, true);
    const QString capture = pick(m_chosen.capture, now.input, false);
    const QString ring = pick(m_chosen.ring, now.output, true);
    if (!playback.isEmpty())
        m_core->setPlaybackDevice(playback.toStdString());
    if (!capture.isEmpty())
        m_core->setCaptureDevice(capture.toStdString());
    if (!ring.isEmpty())
        m_core->setRingerDevice(ring.toStdString());
    qCDebug(lcEngine) << "sound devices: playback" << playback << "capture" << capture;
    return known;
}

void LinphoneClient::trustServer(const QString& hostPort)
{
    QString host;
    int port = 5060;
    splitHostPort(hostPort, host, port);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const auto trust = [this, port](const QList<QHostAddress>& addresses) {
        for (const QHostAddress& a : addresses)
            m_guard->allow({a, static_cast<quint16>(port)});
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

bool LinphoneClient::serverGuarded() const
{
    // Every datagram the engine reads has passed the guard, which lets through
    // only the server's: a call the engine reports came from there.
    return m_guard->filtering();
}

quint64 LinphoneClient::refusedDatagrams() const { return m_guard->refused(); }

bool LinphoneClient::ringbackPlaying() const { return m_ringback && m_ringback->isPlaying(); }

void LinphoneClient::playRingback(bool play)
{
    if (!m_ringback)
        return;
    if (play && !m_ringback->isPlaying())
        m_ringback->play(ISoundOutput::Repeat::Loop);
    else if (!play && m_ringback->isPlaying())
        m_ringback->stop();
}

void LinphoneClient::onRegistration(const std::shared_ptr<linphone::Account>& account, int linphoneState, int reason)
{
    // An account a later login replaced says goodbye as it goes: not ours to show.
    if (m_accounts.empty() || account != m_accounts.back())
        return;
    using RS = linphone::RegistrationState;
    std::optional<rtc::RegistrationState> mapped;
    m_registering = static_cast<RS>(linphoneState) == RS::Progress;
    switch (static_cast<RS>(linphoneState)) {
    case RS::None: mapped = rtc::RegistrationState::NotRegistered; break;
    case RS::Progress: mapped = rtc::RegistrationState::Registering; break;
    case RS::Ok: mapped = rtc::RegistrationState::Registered; break;
    case RS::Cleared: mapped = rtc::RegistrationState::LoggedOff; break;
    case RS::Failed: {
        const auto why = static_cast<linphone::Reason>(reason);
        mapped = why == linphone::Reason::Forbidden || why == linphone::Reason::Unauthorized
            ? rtc::RegistrationState::Rejected
            : rtc::RegistrationState::NotRegistered;
        break;
    }
    default: break;  // refreshing: still registered
    }
    if (!mapped)
        return;
    // A granted binding is renewed by the engine; until its answer comes (a
    // renewal in progress included), this watch tells when calls can no longer
    // reach the phone.
    if (*mapped == rtc::RegistrationState::Registered)
        m_watch->granted(RegistrationWatch::grantedSeconds(QString::fromStdString(account->getCustomHeader("Contact")),
                                                           QString::fromStdString(account->getCustomHeader("Expires")),
                                                           account->getParams()->getExpires()));
    else if (*mapped != rtc::RegistrationState::Registering)
        m_watch->stop();
    rtc::Event e;
    e.type = rtc::EventType::RegistrationStateChange;
    e.registrationState = *mapped;
    queue(std::move(e));
}

void LinphoneClient::onCallState(const std::shared_ptr<linphone::Call>& call, int linphoneState)
{
    const auto state = static_cast<linphone::Call::State>(linphoneState);
    // Without a database the engine keeps the log of every ended call, ours and
    // those it declined, in a list in memory for ever (a few kilobytes a call); the
    // phone keeps its own history.
    const bool released = state == linphone::Call::State::Released;
    if (released)
        m_core->clearCallLogs();
    std::shared_ptr<LinphoneSession> session;
    if (auto it = m_sessions.find(call.get()); it != m_sessions.end()) {
        session = it->second.session.lock();
        // The engine is done with the call; the phone may have let go of its
        // session long before (at the end), so the entry goes now whatever follows.
        if (released)
            m_sessions.erase(it);
    }

    // Our ring-back while the far end rings and sends no sound of its own; it
    // stops at the call's next state: answer, early media, failure or end.
    if (state == linphone::Call::State::OutgoingRinging && session) {
        m_ringbackCall = call.get();
        playRingback(true);
    } else if (call.get() == m_ringbackCall) {
        m_ringbackCall = nullptr;
        playRingback(false);
    }

    if (state == linphone::Call::State::IncomingReceived && !session) {
        if (m_listen == rtc::ListenMode::None || !serverGuarded()) {
            qCWarning(lcEngine) << "declined a call that could not be told to come from the account's server, from"
                                << QString::fromStdString(call->getRemoteAddress()->asStringUriOnly());
            call->decline(linphone::Reason::Declined);
            return;
        }
        session = std::make_shared<LinphoneSession>(m_core, call);
        session->beforeMedia = [this] { useSoundDevices(); };
        track(session, call);
    }
    if (!session)
        return;

    if (state == linphone::Call::State::StreamsRunning && !session->mediaStarted) {
        session->mediaStarted = true;
        rtc::Event media;
        media.type = rtc::EventType::Media;
        media.mediaEventType = rtc::MediaEventType::Started;
        media.mediaType = rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive;
        queue(std::move(media));
    }
    const std::optional<rtc::SessionState> mapped = mapCallState(state);
    if (mapped == rtc::SessionState::Disconnected && session->mediaStarted) {
        session->mediaStarted = false;
        rtc::Event media;
        media.type = rtc::EventType::Media;
        media.mediaEventType = rtc::MediaEventType::Stopped;
        media.mediaType = rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive;
        queue(std::move(media));
    }
    if (mapped)
        report(session, *mapped);
}

void LinphoneClient::report(const std::shared_ptr<LinphoneSession>& session, rtc::SessionState state)
{
    if (!session->advanceTo(state))
        return;
    rtc::Event e;
    e.type = rtc::EventType::SessionStateChange;
    e.sessionState = state;
    e.session = session;
    queue(std::move(e));
}

void LinphoneClient::queue(rtc::Event event)
{
    int bit = 0;
    switch (event.type) {
    case rtc::EventType::Client: bit = rtc::eventfilter::Client; break;
    case rtc::EventType::RegistrationStateChange: bit = rtc::eventfilter::RegistrationStateChange; break;
    case rtc::EventType::SessionStateChange: bit = rtc::eventfilter::SessionStateChange; break;
    case rtc::EventType::Media: bit = rtc::eventfilter::Media; break;
    }
    busyNow();
    if ((m_filter & bit) == 0)
        return;
    m_pending.push_back(std::move(event));
    // Events raised by one of our own calls (an answer) are delivered once that
    // call has returned, in order with what the engine reports.
    QMetaObject::invokeMethod(this, &LinphoneClient::flush, Qt::QueuedConnection);
}

void LinphoneClient::flush()
{
    // A handler may run a nested event loop (a message box); the flushes inside it
    // take the queue on in order, as each event leaves the queue before delivery.
    while (!m_pending.empty()) {
        rtc::Event e = std::move(m_pending.front());
        m_pending.pop_front();
        if (m_handler)
            m_handler(e);
    }
}
