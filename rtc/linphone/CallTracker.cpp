#include "rtc/linphone/CallTracker.h"

#include "rtc/linphone/EngineLog.h"
#include "rtc/linphone/EngineRunner.h"
#include "rtc/linphone/EventQueue.h"
#include "rtc/linphone/IncomingAudioWatch.h"
#include "rtc/linphone/LinphoneSession.h"
#include "rtc/linphone/RingPlayer.h"
#include "rtc/linphone/SoundDevices.h"
#include "rtc/linphone/card/DesktopCard.h"

#include <linphone/api/c-call-stats.h>

#include <QTimer>

#include <optional>

#include <dlfcn.h>

namespace {

std::optional<rtc::SessionState> mapCallState(linphone::Call::State s)
{
    using S = linphone::Call::State;
    switch (s) {
    case S::IncomingReceived:
    case S::PushIncomingReceived:
        return rtc::SessionState::Incoming;
    case S::OutgoingInit:
    case S::OutgoingProgress:
    case S::OutgoingRinging:
    case S::OutgoingEarlyMedia:
        return rtc::SessionState::InProgress;
    case S::Connected:
    case S::StreamsRunning:
        return rtc::SessionState::Connected;
    case S::Error:
    case S::End:
    case S::Released:
        return rtc::SessionState::Disconnected;
    default:
        return std::nullopt;
    }
}

// The far end's audio packets the call has received. The C function behind the
// wrapper's statistics is exported by liblinphone (already loaded) though we
// link only the wrapper.
std::uint64_t audioPacketsReceived(const std::shared_ptr<linphone::Call>& call)
{
    using RtpStatsOf = const rtp_stats_t* (*)(const LinphoneCallStats*);
    static const auto rtpStatsOf =
        reinterpret_cast<RtpStatsOf>(::dlsym(RTLD_DEFAULT, "linphone_call_stats_get_rtp_stats"));
    const auto stats = call && rtpStatsOf ? call->getAudioStats() : nullptr;
    const rtp_stats_t* rtp = stats ? rtpStatsOf(stats->cPtr()) : nullptr;
    return rtp ? rtp->packet_recv : 0;
}

// The engine's reason for an end that came with no phrase (one it decided itself).
QString reasonText(linphone::Reason r)
{
    using R = linphone::Reason;
    switch (r) {
    case R::None:
        return {};
    case R::NoResponse:
        return QStringLiteral("No response");
    case R::Forbidden:
        return QStringLiteral("Forbidden");
    case R::Declined:
        return QStringLiteral("Declined");
    case R::NotFound:
        return QStringLiteral("Not found");
    case R::NotAnswered:
        return QStringLiteral("Not answered");
    case R::Busy:
        return QStringLiteral("Busy");
    case R::NotAcceptable:
        return QStringLiteral("Incompatible media parameters");
    case R::IOError:
        return QStringLiteral("IO error");
    case R::DoNotDisturb:
        return QStringLiteral("Do not disturb");
    case R::Unauthorized:
        return QStringLiteral("Unauthorized");
    case R::UnsupportedContent:
        return QStringLiteral("Unsupported content");
    case R::BadEvent:
        return QStringLiteral("Bad event");
    case R::NoMatch:
        return QStringLiteral("No match");
    case R::MovedPermanently:
        return QStringLiteral("Moved permanently");
    case R::Gone:
        return QStringLiteral("Gone");
    case R::TemporarilyUnavailable:
        return QStringLiteral("Temporarily unavailable");
    case R::AddressIncomplete:
        return QStringLiteral("Address incomplete");
    case R::NotImplemented:
        return QStringLiteral("Not implemented");
    case R::BadGateway:
        return QStringLiteral("Bad gateway");
    case R::SessionIntervalTooSmall:
        return QStringLiteral("Session interval too small");
    case R::ServerTimeout:
        return QStringLiteral("Server timeout");
    case R::Unknown:
        return QStringLiteral("Unknown error");
    default:
        return QStringLiteral("Error");
    }
}

// The call's audio is encrypted as the engine runs it now.
bool mediaEncrypted(const std::shared_ptr<linphone::Call>& call)
{
    const auto params = call ? call->getCurrentParams() : nullptr;
    return params && params->getMediaEncryption() != linphone::MediaEncryption::None;
}

}  // namespace

CallTracker::CallTracker(EngineRunner& engine, EventQueue& events, RingPlayer& rings, SoundDevices& sound)
    : m_engine(engine), m_events(events), m_rings(rings), m_sound(sound),
      m_audioWatch(std::make_unique<IncomingAudioWatch>())
{
    m_audioWatch->onSilent = [this] {
        qCWarning(lcEngine) << "no audio from the far end for" << IncomingAudioWatch::SilentMs
                            << "ms: the network drops it" << (m_engine.stunInUse() ? "" : "(no STUN answer)");
        mediaEvent(rtc::MediaEventType::NoIncomingAudio);
        m_engine.busyNow();  // hand the event over now, not at the call's slow pace
    };
}

CallTracker::~CallTracker() = default;

std::shared_ptr<LinphoneSession> CallTracker::createOutgoing()
{
    auto created = std::make_shared<LinphoneSession>(m_engine.core(), nullptr);
    created->beforeMedia = [this] { m_sound.useSoundDevices(); };
    created->placing = [this](const std::function<void()>& invite) { m_engine.placeWithoutRelay(invite); };
    std::weak_ptr<LinphoneSession> weak = created;
    created->onCallPlaced = [this, weak](const std::shared_ptr<linphone::Call>& call) {
        if (auto s = weak.lock())
            track(s, call);
    };
    return created;
}

void CallTracker::track(const std::shared_ptr<LinphoneSession>& session, const std::shared_ptr<linphone::Call>& call)
{
    m_sessions[call.get()] = {call, session};
    // A call placed or ringing with no sound server to speak or hear through:
    // the person is told at once, not when the call is answered in silence.
    if (!m_soundMissingTold && !card::soundServerAnswers()) {
        m_soundMissingTold = true;
        mediaEvent(rtc::MediaEventType::NoSound);
    }
    std::weak_ptr<LinphoneSession> weak = session;
    session->onLocalState = [this, weak](rtc::SessionState state) {
        if (auto s = weak.lock())
            report(s, state);
    };
    // The invite may already have moved the call on before we knew it.
    if (const auto state = mapCallState(call->getState()))
        report(session, *state);
}

void CallTracker::onCallState(const std::shared_ptr<linphone::Call>& call, linphone::Call::State state)
{
    // Without a database the engine keeps the log of every ended call, ours and
    // those it declined, in a list in memory for ever (a few kilobytes a call); the
    // phone keeps its own history.
    const bool released = state == linphone::Call::State::Released;
    if (released)
        m_engine.core()->clearCallLogs();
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
        m_rings.playRingback(true);
    } else if (call.get() == m_ringbackCall) {
        m_ringbackCall = nullptr;
        m_rings.playRingback(false);
    }

    // The far end's hold, and its end: the call goes on as connected.
    if (session && state == linphone::Call::State::PausedByRemote && !session->heldByPeer) {
        session->heldByPeer = true;
        mediaEvent(rtc::MediaEventType::HeldByPeer);
    } else if (session && state == linphone::Call::State::StreamsRunning && session->heldByPeer) {
        session->heldByPeer = false;
        mediaEvent(rtc::MediaEventType::ResumedByPeer);
    }

    if (mapCallState(state) == rtc::SessionState::Disconnected && call.get() == m_audioWatched) {
        m_audioWatch->stop();
        m_audioWatched = nullptr;
    }

    if (state == linphone::Call::State::IncomingReceived && !session) {
        if (m_listen == rtc::ListenMode::None || !m_engine.serverGuarded()) {
            qCWarning(lcEngine) << "declined a call that could not be told to come from the account's server, from"
                                << QString::fromStdString(call->getRemoteAddress()->asStringUriOnly());
            call->decline(linphone::Reason::Declined);
            return;
        }
        session = std::make_shared<LinphoneSession>(m_engine.core(), call);
        session->beforeMedia = [this] { m_sound.useSoundDevices(); };
        std::weak_ptr<linphone::Call> weakCall = call;
        session->answerAddress = [this, weakCall] { return m_engine.mediaAddressFor(weakCall.lock()); };
        track(session, call);
    }
    if (!session)
        return;

    if (released && m_sessions.empty())
        m_soundMissingTold = false;

    if (state == linphone::Call::State::StreamsRunning && !session->mediaStarted) {
        session->mediaStarted = true;
        session->encryptedTold = mediaEncrypted(call);
        mediaEvent(rtc::MediaEventType::Started, session->encryptedTold);
        // The engine's own count of the far end's audio packets; the call is
        // held in m_sessions until released, when the watch stops.
        std::weak_ptr<linphone::Call> weak = call;
        m_audioWatched = call.get();
        m_audioWatch->start([weak] { return audioPacketsReceived(weak.lock()); });
        if (!session->encryptedTold && m_engine.options().mediaEncryption != EngineOptions::MediaEncryption::None)
            requireEncryption(session, call);
    }
    const std::optional<rtc::SessionState> mapped = mapCallState(state);
    if (mapped == rtc::SessionState::Disconnected && session->mediaStarted) {
        session->mediaStarted = false;
        mediaEvent(rtc::MediaEventType::Stopped);
    }
    if (mapped)
        report(session, *mapped, call);
}

void CallTracker::requireEncryption(const std::shared_ptr<LinphoneSession>& session,
                                    const std::shared_ptr<linphone::Call>& call)
{
    // Encryption agreed in the media path (ZRTP; DTLS) comes on after the
    // media started; a far end that never takes part leaves the call
    // connected in silence (the engine sends nothing in the clear). Such a
    // call is ended, and its end says the far end could not encrypt.
    std::weak_ptr<LinphoneSession> weakSession = session;
    std::weak_ptr<linphone::Call> weakCall = call;
    QTimer::singleShot(EncryptionWaitMs, &m_timers, [this, weakSession, weakCall] {
        const auto s = weakSession.lock();
        const auto c = weakCall.lock();
        if (!s || !c || s->encryptedTold || mediaEncrypted(c))
            return;
        const linphone::Call::State state = c->getState();
        if (state == linphone::Call::State::End || state == linphone::Call::State::Released
            || state == linphone::Call::State::Error)
            return;
        qCWarning(lcEngine) << "the far end did not agree on encrypting the call in" << EncryptionWaitMs
                            << "ms: ending it";
        s->encryptionRefused = true;
        c->terminate();
        m_engine.busyNow();
    });
}

void CallTracker::onCallEncryption(const std::shared_ptr<linphone::Call>& call, bool encrypted)
{
    const auto it = m_sessions.find(call.get());
    const std::shared_ptr<LinphoneSession> session = it != m_sessions.end() ? it->second.session.lock() : nullptr;
    if (!session || !session->mediaStarted)
        return;  // told with the media's start
    if (encrypted && !session->encryptedTold) {
        session->encryptedTold = true;
        mediaEvent(rtc::MediaEventType::Started, true);
    } else if (!encrypted && session->encryptedTold) {
        // Mandatory encryption never lets this happen; should it, the call ends
        // rather than go on in the clear.
        qCWarning(lcEngine) << "a call's media encryption went off: ending the call";
        call->terminate();
    }
}

void CallTracker::onSoundNews(card::SoundNews news)
{
    if (m_sessions.empty())
        return;  // the call it was about has ended
    switch (news) {
    case card::SoundNews::NoServer:
    case card::SoundNews::Lost:
        if (m_soundMissingTold)
            return;
        m_soundMissingTold = true;
        mediaEvent(news == card::SoundNews::Lost ? rtc::MediaEventType::SoundLost : rtc::MediaEventType::NoSound);
        return;
    case card::SoundNews::Back:
        if (!m_soundMissingTold)
            return;
        m_soundMissingTold = false;
        mediaEvent(rtc::MediaEventType::SoundBack);
        return;
    }
}

void CallTracker::mediaEvent(rtc::MediaEventType type, bool encrypted)
{
    rtc::Event media;
    media.mediaEncrypted = encrypted;
    media.type = rtc::EventType::Media;
    media.mediaEventType = type;
    media.mediaType = rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive;
    m_events.queue(std::move(media));
}

void CallTracker::report(const std::shared_ptr<LinphoneSession>& session, rtc::SessionState state,
                         const std::shared_ptr<linphone::Call>& call)
{
    rtc::SessionState before = rtc::SessionState::Idle;
    session->get_State(before);
    const bool answered = before == rtc::SessionState::Connected;
    if (!session->advanceTo(state))
        return;
    rtc::Event e;
    e.type = rtc::EventType::SessionStateChange;
    e.sessionState = state;
    e.session = session;
    if (state == rtc::SessionState::Disconnected && session->encryptionRefused) {
        // Ended here, not by the far end: said as a far end that cannot take
        // the call's media would say it.
        e.disconnectStatus = 488;
        e.disconnectReason = QStringLiteral("Not Acceptable Here");
    } else if (state == rtc::SessionState::Disconnected && call) {
        const EndReason why = endReason(*call, answered);
        e.disconnectStatus = why.status;
        e.disconnectReason = why.text;
    }
    m_events.queue(std::move(e));
}

CallTracker::EndReason CallTracker::endReason(const linphone::Call& call, bool answered)
{
    EndReason why;
    const std::shared_ptr<const linphone::ErrorInfo> info = call.getErrorInfo();
    linphone::Reason reason = info ? info->getReason() : linphone::Reason::None;
    if (reason == linphone::Reason::None)
        reason = call.getReason();
    // A SIP answer that ended the call leaves its code and phrase in the error
    // info; what the engine decided itself leaves a reason at most.
    if (info && info->getProtocol() == "SIP")
        why.status = info->getProtocolCode();
    if (why.status < 300 || why.status > 699)
        why.status = 0;
    if (info)
        why.text = QString::fromStdString(info->getPhrase()).trimmed();
    if (why.text.isEmpty() && reason != linphone::Reason::None)
        why.text = reasonText(reason);
    // The engine gives none when it ends a call itself right after the answer:
    // an answer it could not use (no session description, no common codec).
    if (why.text.isEmpty() && call.getState() == linphone::Call::State::Error)
        why.text = answered ? reasonText(linphone::Reason::NotAcceptable) : reasonText(linphone::Reason::Unknown);
    return why;
}
