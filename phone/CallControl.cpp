/*
 * Runs one call at a time between the engine and the window. Engine session events move m_call
 * through CallState, and the person's commands (answer, end, dial, place) act on the current
 * session. StatusLine is told of each state and error, and Registration supplies the client,
 * profile and server host. A one-second timer, started on connection and stopped by the idle
 * layout, advances the duration and credit clocks and watches line quality. Sessions the window
 * does not show are ended through letGo. place acts only after beginDialling has set the Dialling
 * state.
 */
#include "phone/CallControl.h"

#include "phone/CallEndReason.h"
#include "phone/Registration.h"
#include "phone/StatusLine.h"
#include "rtc/IRTCSession.h"
#include "rtc/ResultText.h"

#include <QLoggingCategory>
#include <QTimer>

// Warnings and above by default, so the qCInfo and qCDebug lines below stay silent unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcCalls, "softphone.phone.calls", QtWarningMsg)

namespace {
// The display name given with every participant that place adds.
const QString kAnyName = QStringLiteral("Any Name");
}  // namespace

CallControl::CallControl(Registration& registration, StatusLine& status, QObject* parent)
    : QObject(parent), m_registration(registration), m_status(status)
{
    // Owned by this object. It ticks once a second from connectCall until the idle layout stops
    // it.
    m_tmrConnected = new QTimer(this);
    m_tmrConnected->setObjectName(QStringLiteral("tmrConnected"));
    m_tmrConnected->setInterval(1000);
    connect(m_tmrConnected, &QTimer::timeout, this, &CallControl::tick);
}

CallControl::~CallControl() = default;

bool CallControl::callTimerActive() const
{
    return m_tmrConnected->isActive();
}

void CallControl::release()
{
    // Stops the clock and drops the session and participant without terminating them or emitting
    // any signal; the call state is left as it stands.
    m_tmrConnected->stop();
    m_call.participant.reset();
    m_call.session.reset();
}

void CallControl::stopClock()
{
    m_tmrConnected->stop();
}

// ---- State -----------------------------------------------------------------------

void CallControl::setState(CallState state)
{
    const CallState before = m_call.state;
    m_call.state = state;
    // The status line hears every state, even a repeated one, while stateChanged is emitted only
    // on a real change.
    m_status.track(state);
    // The ring belongs to a ringing call only.
    if (state != CallState::Ringing)
        stopRing();
    if (before != state)
        emit stateChanged(state);
}

void CallControl::setControls(ControlLayout controls)
{
    m_controls = controls;
    // Every path back to the idle layout also stops the call clock.
    if (controls == ControlLayout::Idle)
        m_tmrConnected->stop();
    emit controlsChanged(controls);
}

rtc::Result CallControl::stopRing(bool evenIfSilent)
{
    // With evenIfSilent the stop is sent to the engine even when no ring is known to sound.
    // ringingChanged fires only if m_ringing was set. Without a client the result is NoObject.
    if (!m_ringing && !evenIfSilent)
        return rtc::result::Ok;
    rtc::IRTCClient* client = m_registration.client();
    const rtc::Result r = client ? client->PlayRing(rtc::RingType::Phone, false) : rtc::result::NoObject;
    if (m_ringing) {
        m_ringing = false;
        emit ringingChanged(false);
    }
    return r;
}

void CallControl::reset()
{
    setControls(ControlLayout::Idle);
}

void CallControl::reportError(rtc::Result code)
{
    m_status.showError(QString::number(code));
}

void CallControl::reportErrorDescription(rtc::Result code)
{
    m_status.showError(rtc::describeResult(code));
}

// ---- Engine events ---------------------------------------------------------------

void CallControl::OnSessionStateChange(const rtc::Event& event)
{
    // Handled before the session check, since a new call's session is never the current one.
    if (event.sessionState == rtc::SessionState::Incoming) {
        onIncoming(event.session);
        return;
    }
    // Events of a session the window does not show (a caller turned away, a call
    // that was replaced) must not act on the current call; one that still goes on
    // is ended.
    if (event.session && event.session != m_call.session) {
        // A session that is already disconnected or idle needs nothing more.
        if (event.sessionState != rtc::SessionState::Disconnected && event.sessionState != rtc::SessionState::Idle)
            letGo(event.session);
        return;
    }
    if (!m_call.session)
        return;  // no call: nothing of ours to move

    switch (event.sessionState) {
    case rtc::SessionState::Idle:
        m_status.showIdle();
        break;
    case rtc::SessionState::Answering:
        // The stop is sent even if m_ringing is false.
        stopRing(true);
        setState(CallState::Answering);
        m_status.showCall(CallState::Answering);
        break;
    case rtc::SessionState::InProgress:
        setState(CallState::InProgress);
        m_status.showCall(CallState::InProgress);
        break;
    case rtc::SessionState::Connected:
        connectCall();
        break;
    case rtc::SessionState::Disconnected:
        onDisconnected(event);
        break;
    case rtc::SessionState::Incoming:
        break;
    }
}

void CallControl::onIncoming(const std::shared_ptr<rtc::IRTCSession>& session)
{
    // A repeated event for the current call is ignored.
    if (!session || session == m_call.session)
        return;
    switch (m_call.state) {
    case CallState::Ringing:
    case CallState::Answering:
    case CallState::Connected:
        // One call at a time: the caller hears busy, and the call the person sees
        // (and a notification names) goes on as it was.
        letGo(session);
        return;
    case CallState::None:
    case CallState::Dialling:
    case CallState::InProgress:
        break;
    }
    // The new call takes the place of a call being placed, which the window will
    // no longer show: that one ends now.
    std::shared_ptr<rtc::IRTCSession> displaced = std::move(m_call.session);
    m_call.participant.reset();
    m_call.session = session;
    m_call.callerName = session->remoteName();
    m_call.callerUri = session->remoteUri();
    m_endedHere = false;
    setNotice(QString());
    setState(CallState::Ringing);
    m_status.showCall(CallState::Ringing);
    rtc::IRTCClient* client = m_registration.client();
    // The ring counts as sounding only if PlayRing succeeded; ringingChanged fires only when that
    // changes.
    const bool ringing = client && rtc::result::succeeded(client->PlayRing(rtc::RingType::Phone, true));
    if (ringing != m_ringing) {
        m_ringing = ringing;
        emit ringingChanged(ringing);
    }
    // Ended only after m_call holds the new session, so any event the displaced session sends
    // takes the other-session path and cannot touch the ringing call.
    if (displaced)
        letGo(displaced);
    emit incomingCall(m_call.callerName, m_call.callerUri);
}

void CallControl::onDisconnected(const rtc::Event& event)
{
    // place clears callerName and callerUri, so both being empty marks a call placed here for the
    // end sentence.
    const bool outgoing = m_call.callerUri.isEmpty() && m_call.callerName.isEmpty();
    // A missed call is one still ringing that was ended by the far end or the engine, not by the
    // person here.
    const bool missed = m_call.state == CallState::Ringing && !m_endedHere;
    // A call ended here clears the notice instead of explaining why it ended.
    if (m_endedHere)
        setNotice(QString());
    else
        setNotice(callend::sentence(event.disconnectStatus, event.disconnectReason, outgoing));
    if (missed)
        emit missedCall(m_call.callerName, m_call.callerUri);
    releaseControls();
    m_call.session.reset();
    m_call.participant.reset();
    m_status.showCallEnded();
    setState(CallState::None);
    emit creditShown(QStringLiteral(" "));
    emit balanceShown(QStringLiteral(" "));
    // Idle also stops the call clock.
    setControls(ControlLayout::Idle);
}

void CallControl::connectCall()
{
    setState(CallState::Connected);
    m_status.showCall(CallState::Connected);
    // Credit restarts from m_strCredit on each connection and the duration from zero, before the
    // timer starts, so the first tick shows one second.
    credit.start(m_strCredit);
    duration = CallDuration();
    m_tmrConnected->start();
    setControls(ControlLayout::InCall);
}

void CallControl::OnMediaEvent(const rtc::Event& event)
{
    qCDebug(lcCalls) << "media event" << static_cast<int>(event.mediaEventType) << "type" << event.mediaType;
    // Media events outside a live call are ignored.
    if (!phonestate::isLive(m_call.state))
        return;
    switch (event.mediaEventType) {
    case rtc::MediaEventType::NoSound:
        setNotice(callend::noSound());
        break;
    case rtc::MediaEventType::SoundLost:
        setNotice(callend::soundLost());
        break;
    case rtc::MediaEventType::SoundBack:
        setNotice(QString());
        break;
    case rtc::MediaEventType::NoIncomingAudio:
        setNotice(callend::farEndUnheard());
        break;
    case rtc::MediaEventType::HeldByPeer:
        setNotice(callend::heldByPeer());
        break;
    case rtc::MediaEventType::ResumedByPeer:
        // If this side holds the call, the notice goes back to the on-hold text instead of
        // clearing.
        setNotice(m_onHold ? callend::onHold() : QString());
        break;
    case rtc::MediaEventType::Started:
        // Encryption is only switched on here; releaseControls switches it off when the call ends.
        if (event.mediaEncrypted && !m_encrypted) {
            m_encrypted = true;
            emit encryptedChanged(true);
        }
        break;
    case rtc::MediaEventType::Stopped:
        break;
    }
}

void CallControl::setNotice(const QString& text)
{
    // Repeated texts emit nothing, so callers can set the notice freely.
    if (m_notice == text)
        return;
    m_notice = text;
    emit noticeChanged(text);
}

void CallControl::tick()
{
    duration.tick();
    credit.tick();
    emit creditShown(credit.caption());
    // Quality is read only while connected with a session; the clocks tick whenever the timer
    // runs.
    if (m_call.state == CallState::Connected && m_call.session) {
        const rtc::CallQuality q = m_call.session->quality();
        emit qualityChanged(q);
        watchLine(q);
    }
}

// Loss above 5 % for 5 s in a row is heard as a broken voice: the person is told,
// until the line has been good again for 5 s.
void CallControl::watchLine(const rtc::CallQuality& q)
{
    constexpr float kBadLossPercent = 5.0F;
    constexpr int kSeconds = 5;
    // Unknown quality counts as good. For example, 6 % loss for five ticks raises m_badSeconds to
    // 5 and shows the warning; five good ticks clear it.
    const bool bad = q.known && q.lossPercent > kBadLossPercent;
    m_badSeconds = bad ? m_badSeconds + 1 : 0;
    // One counter resets on each tick, so the runs are always unbroken.
    m_goodSeconds = bad ? 0 : m_goodSeconds + 1;
    if (m_lineWarning.isEmpty() && m_badSeconds >= kSeconds) {
        m_lineWarning = callend::badLine(q.lossPercent);
        setNotice(m_lineWarning);
    } else if (!m_lineWarning.isEmpty() && m_goodSeconds >= kSeconds) {
        // Cleared only if the warning is still what shows, so a hold or sound notice set since
        // then stays.
        if (m_notice == m_lineWarning)
            setNotice(QString());
        m_lineWarning.clear();
    }
}

void CallControl::setMuted(bool muted)
{
    // Only a real change on a live call with a session is tried. If the engine fails, m_muted and
    // the signal stay as they were.
    if (muted == m_muted || !phonestate::isLive(m_call.state) || !m_call.session)
        return;
    const rtc::Result r = m_call.session->SetMicrophoneMuted(muted);
    if (rtc::result::failed(r)) {
        qCInfo(lcCalls) << "the microphone could not be" << (muted ? "muted:" : "unmuted:") << r;
        return;
    }
    m_muted = muted;
    emit mutedChanged(muted);
}

void CallControl::setOnHold(bool hold)
{
    // Hold needs a connected call; a failure leaves the flag, notice and signal unchanged.
    if (hold == m_onHold || m_call.state != CallState::Connected || !m_call.session)
        return;
    const rtc::Result r = m_call.session->Hold(hold);
    if (rtc::result::failed(r)) {
        qCInfo(lcCalls) << "the call could not be" << (hold ? "held:" : "resumed:") << r;
        return;
    }
    m_onHold = hold;
    setNotice(hold ? callend::onHold() : QString());
    emit holdChanged(hold);
}

void CallControl::releaseControls()
{
    // Resets the per-call flags, emitting a signal only for those that were set.
    m_badSeconds = 0;
    m_goodSeconds = 0;
    m_lineWarning.clear();
    if (m_encrypted) {
        m_encrypted = false;
        emit encryptedChanged(false);
    }
    if (m_muted) {
        m_muted = false;
        emit mutedChanged(false);
    }
    if (m_onHold) {
        m_onHold = false;
        emit holdChanged(false);
    }
}

// Ends a call the window does not show: one still ringing here is declined as
// busy, any other (an outgoing call not yet answered, or one under way) ends as
// the end-call button would end it. Nothing is shown; failures only logged.
void CallControl::letGo(const std::shared_ptr<rtc::IRTCSession>& session)
{
    if (!session)
        return;
    rtc::SessionState state = rtc::SessionState::Idle;
    if (rtc::result::failed(session->get_State(state)))
        state = rtc::SessionState::InProgress;
    if (state == rtc::SessionState::Disconnected)
        return;
    const rtc::TerminateReason reason =
        state == rtc::SessionState::Incoming ? rtc::TerminateReason::Busy : rtc::TerminateReason::Normal;
    const rtc::Result r = session->Terminate(reason);
    if (rtc::result::failed(r))
        qCInfo(lcCalls) << "ending a call the window does not show failed:" << r;
}

// ---- The person's commands -------------------------------------------------------

void CallControl::answer()
{
    if (m_call.state != CallState::Ringing)
        return;
    // Without a session, NoObject is shown as its number on the status line.
    const rtc::Result r = m_call.session ? m_call.session->Answer() : rtc::result::NoObject;
    if (rtc::result::failed(r))
        reportError(r);
}

void CallControl::endCallButton(const QString& number)
{
    if (m_call.state == CallState::Dialling) {
        // Nothing has been called yet: no call to end or log.
        abandonDialling();
        return;
    }
    // The duration is reported even when no session exists. m_endedHere makes the coming
    // disconnect clear the notice instead of giving a reason.
    emit callEnding(number, duration);
    m_endedHere = true;

    if (!m_call.session) {
        // No call to end (the button is up only with a call): say so, and make
        // sure no ring is left sounding.
        reportErrorDescription(rtc::result::NoObject);
        stopRing(true);
        return;
    }
    rtc::Result r = rtc::result::Ok;
    if (m_call.state == CallState::Ringing) {
        r = m_call.session->Terminate(rtc::TerminateReason::Reject);
        if (rtc::result::failed(r))
            reportErrorDescription(r);
        // The stopRing result replaces the Terminate result, and each failure is shown separately.
        r = stopRing(true);
        if (rtc::result::failed(r))
            reportErrorDescription(r);
    } else {
        r = m_call.session->Terminate(rtc::TerminateReason::Normal);
        if (rtc::result::failed(r))
            reportErrorDescription(r);
    }
}

void CallControl::decline(const QString& number)
{
    // Only a ringing call can be declined; otherwise nothing happens.
    if (m_call.state == CallState::Ringing)
        endCallButton(number);
}

void CallControl::beginDialling()
{
    // Dialling begins only from no call, and the in-call layout shows before anything is placed.
    if (m_call.state != CallState::None)
        return;
    m_endedHere = false;
    setNotice(QString());
    setState(CallState::Dialling);
    setControls(ControlLayout::InCall);
}

void CallControl::abandonDialling()
{
    if (m_call.state != CallState::Dialling)
        return;
    setState(CallState::None);
    setControls(ControlLayout::Idle);
}

void CallControl::place(const QString& dialled)
{
    if (m_call.state != CallState::Dialling)
        return;
    // For example, dialled "5551234" gives "sip:5551234@" followed by the server host.
    const QString uri = QStringLiteral("sip:") + dialled + QLatin1Char('@') + m_registration.serverHost();

    // A number of exactly ten characters is called PC to PC with no profile; any other goes PC to
    // phone through the registration profile.
    const bool pcToPc = dialled.length() == 10;
    std::shared_ptr<rtc::IRTCSession> created;
    rtc::Result r = rtc::result::NoObject;
    if (rtc::IRTCClient* client = m_registration.client()) {
        r = pcToPc ? client->CreateSession(rtc::SessionType::PcToPc, QString(), nullptr, 0, created)
                   : client->CreateSession(rtc::SessionType::PcToPhone, QString(), m_registration.profile(),
                                           rtc::SessionFlagUseProfile, created);
    }
    if (rtc::result::failed(r) || !created)
        reportError(rtc::result::failed(r) ? r : rtc::result::Fail);

    std::shared_ptr<rtc::IRTCParticipant> participant;
    r = created ? created->AddParticipant(uri, kAnyName, participant) : rtc::result::NoObject;
    if (rtc::result::failed(r)) {
        reportError(r);
        // Nothing was called, so no session will ever report an end that brings
        // the idle layout back: bring it back now, keeping the error on the status
        // line. A session made for this call and never used is let go.
        setState(CallState::None);
        setControls(ControlLayout::Idle);
        return;
    }
    m_call.session = created;
    m_call.participant = participant;
    m_call.callerName.clear();
    m_call.callerUri.clear();
    m_endedHere = false;
    // State is set before the layout, and the call's own engine events move it on from here.
    setState(CallState::InProgress);
    setControls(ControlLayout::InCall);
}

void CallControl::endForExit()
{
    // A call still being dialled simply returns to idle.
    abandonDialling();
    if (!phonestate::isLive(m_call.state) || !m_call.session)
        return;
    // Marked as ended here, so the disconnect shows no end sentence.
    m_endedHere = true;
    const rtc::Result r = m_call.session->Terminate(rtc::TerminateReason::Shutdown);
    if (rtc::result::failed(r))
        qCWarning(lcCalls) << "ending the call at exit failed:" << r;
    // Without evenIfSilent, the stop goes out only if a ring is known to sound.
    stopRing();
}

void CallControl::endForNewAccount()
{
    abandonDialling();
    if (!phonestate::isLive(m_call.state) || !m_call.session)
        return;
    m_endedHere = true;
    // A ringing call is rejected; any other live call ends normally.
    const bool ringing = m_call.state == CallState::Ringing;
    const rtc::Result r =
        m_call.session->Terminate(ringing ? rtc::TerminateReason::Reject : rtc::TerminateReason::Normal);
    if (rtc::result::failed(r))
        qCWarning(lcCalls) << "ending the call for another account failed:" << r;
    stopRing();
}
