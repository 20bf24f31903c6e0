/*
 * Implements the client, provisioning and session calls as recorders over one shared FakeEngine.
 * Each operation logs its arguments, runs the test's during hook under its own name, then returns
 * failWith if that name is in failing, else Ok. Some operations log before the hook and the
 * failure check, so they show up even when they fail; others change state only on success. Raised
 * events pass the event filter in queue, wait in m_pending, and reach the handler through deliver,
 * which is scheduled on the event loop. Destroying the client drops the handler and anything still
 * queued.
 */
#include "tests/support/FakeRtcClient.h"

#include "rtc/Participant.h"

#include <QMetaObject>

#include <algorithm>

namespace fake {

namespace {

class FakeProvisioning final : public rtc::IRTCClientProvisioning {
public:
    explicit FakeProvisioning(FakeEngine& engine) : m_engine(engine) {}

    rtc::Result CreateProfile(const QString& xml, std::shared_ptr<rtc::IRTCProfile>& profile) override
    {
        // Logged before the failure check, so a failed CreateProfile still appears in
        // profilesCreated.
        m_engine.profilesCreated.append(xml);
        m_engine.runDuring(QStringLiteral("CreateProfile"));
        if (m_engine.fails(QStringLiteral("CreateProfile")))
            return m_engine.failWith;
        profile = std::make_shared<FakeProfile>(xml);
        return rtc::result::Ok;
    }
    rtc::Result EnableProfile(const std::shared_ptr<rtc::IRTCProfile>&, int flags) override
    {
        m_engine.enableFlags.append(flags);
        m_engine.runDuring(QStringLiteral("EnableProfile"));
        return m_engine.fails(QStringLiteral("EnableProfile")) ? m_engine.failWith : rtc::result::Ok;
    }

private:
    FakeEngine& m_engine;
};

class FakeClient final : public rtc::IRTCClient {
public:
    explicit FakeClient(FakeEngine& engine) : m_engine(engine), m_provisioning(engine) {}
    // Clears the engine's handler and queue, so events raised for a destroyed client never reach
    // the phone.
    ~FakeClient() override { m_engine.clientGone(); }

    rtc::Result Initialize() override
    {
        m_engine.runDuring(QStringLiteral("Initialize"));
        if (m_engine.fails(QStringLiteral("Initialize")))
            return m_engine.failWith;
        m_engine.initialized = true;
        return rtc::result::Ok;
    }
    rtc::Result put_EventFilter(int filter) override
    {
        // Stored before the hook and the failure check, so a failed put_EventFilter still changes
        // which events queue() lets through.
        m_engine.eventFilter = filter;
        return result(QStringLiteral("put_EventFilter"));
    }
    rtc::Result put_ListenForIncomingSessions(rtc::ListenMode mode) override
    {
        m_engine.listenMode = static_cast<int>(mode);
        return result(QStringLiteral("put_ListenForIncomingSessions"));
    }
    rtc::Result SetPreferredMediaTypes(int types, bool persistent) override
    {
        m_engine.mediaTypes = types;
        m_engine.mediaPersistent = persistent;
        return result(QStringLiteral("SetPreferredMediaTypes"));
    }
    rtc::IRTCClientProvisioning* provisioning() override { return &m_provisioning; }
    rtc::Result CreateSession(rtc::SessionType type, const QString& localUri,
                              const std::shared_ptr<rtc::IRTCProfile>& profile, int flags,
                              std::shared_ptr<rtc::IRTCSession>& session) override
    {
        // Only whether a profile was given is kept, not the profile itself.
        m_engine.sessionsCreated.append({type, localUri, profile != nullptr, flags});
        m_engine.runDuring(QStringLiteral("CreateSession"));
        if (m_engine.fails(QStringLiteral("CreateSession")))
            return m_engine.failWith;
        // New sessions start Idle and join sessions, where the test can raise states on them.
        auto created = std::make_shared<FakeSession>(m_engine, rtc::SessionState::Idle);
        m_engine.sessions.append(created);
        session = created;
        return rtc::result::Ok;
    }
    rtc::Result PlayRing(rtc::RingType, bool play) override
    {
        m_engine.ringCalls.append(play);
        return result(QStringLiteral("PlayRing"));
    }
    rtc::Result SendDTMF(rtc::DtmfTone tone) override
    {
        m_engine.runDuring(QStringLiteral("SendDTMF"));
        if (m_engine.fails(QStringLiteral("SendDTMF")))
            return m_engine.failWith;
        m_engine.dtmfSent.append(static_cast<int>(tone));
        return rtc::result::Ok;
    }
    rtc::Result InvokeTuningWizard(quintptr parent) override
    {
        m_engine.tuningParents.append(parent);
        return result(QStringLiteral("InvokeTuningWizard"));
    }
    // Kept in the engine, not the client, so the raise functions reach it.
    void setEventHandler(rtc::EventHandler handler) override { m_engine.handler = std::move(handler); }

private:
    // Shared tail for operations with no result of their own: the hook runs first, then the
    // failure check.
    rtc::Result result(const QString& op) const
    {
        m_engine.runDuring(op);
        return m_engine.fails(op) ? m_engine.failWith : rtc::result::Ok;
    }

    FakeEngine& m_engine;
    FakeProvisioning m_provisioning;
};

}  // namespace

rtc::Result FakeSession::AddParticipant(const QString& uri, const QString& name,
                                        std::shared_ptr<rtc::IRTCParticipant>& participant)
{
    participants.append(uri + QLatin1Char('|') + name);
    m_engine.runDuring(QStringLiteral("AddParticipant"));
    if (m_engine.fails(QStringLiteral("AddParticipant")))
        return m_engine.failWith;
    participant = std::make_shared<rtc::Participant>(uri, name);
    return rtc::result::Ok;
}

rtc::Result FakeSession::Answer()
{
    // Counted even when Answer fails.
    ++answered;
    m_engine.runDuring(QStringLiteral("Answer"));
    return m_engine.fails(QStringLiteral("Answer")) ? m_engine.failWith : rtc::result::Ok;
}

rtc::Result FakeSession::get_State(rtc::SessionState& out) const
{
    m_engine.runDuring(QStringLiteral("get_State"));
    if (m_engine.fails(QStringLiteral("get_State")))
        return m_engine.failWith;
    // Read after the hook, so a hook that raises a session state changes the answer of this same
    // call, because raiseSession sets the state at once.
    out = state;
    return rtc::result::Ok;
}

rtc::Result FakeSession::SetMicrophoneMuted(bool mute)
{
    m_engine.runDuring(QStringLiteral("SetMicrophoneMuted"));
    if (m_engine.fails(QStringLiteral("SetMicrophoneMuted")))
        return m_engine.failWith;
    // Changed only on success, as held is in Hold.
    muted = mute;
    return rtc::result::Ok;
}

rtc::Result FakeSession::Hold(bool hold)
{
    m_engine.runDuring(QStringLiteral("Hold"));
    if (m_engine.fails(QStringLiteral("Hold")))
        return m_engine.failWith;
    held = hold;
    return rtc::result::Ok;
}

rtc::Result FakeSession::Terminate(rtc::TerminateReason reason)
{
    terminations.append(reason);
    m_engine.runDuring(QStringLiteral("Terminate"));
    return m_engine.fails(QStringLiteral("Terminate")) ? m_engine.failWith : rtc::result::Ok;
}

rtc::ClientFactory FakeEngine::factory()
{
    return [this]() -> std::unique_ptr<rtc::IRTCClient> {
        // A refused client is not counted in clientsMade.
        if (refuseClient)
            return nullptr;
        ++clientsMade;
        return std::make_unique<FakeClient>(*this);
    };
}

void FakeEngine::raiseRegistration(rtc::RegistrationState state)
{
    rtc::Event e;
    e.type = rtc::EventType::RegistrationStateChange;
    e.registrationState = state;
    queue(std::move(e));
}

void FakeEngine::raiseSession(const std::shared_ptr<FakeSession>& session, rtc::SessionState state)
{
    // A null session still yields an event, carrying no session.
    if (session)
        session->state = state;
    rtc::Event e;
    e.type = rtc::EventType::SessionStateChange;
    e.sessionState = state;
    e.session = session;
    queue(std::move(e));
}

std::shared_ptr<FakeSession> FakeEngine::raiseIncoming()
{
    // The session is listed before its event is queued, so it is already in sessions when the
    // handler sees it.
    auto session = std::make_shared<FakeSession>(*this, rtc::SessionState::Incoming);
    sessions.append(session);
    raiseSession(session, rtc::SessionState::Incoming);
    return session;
}

void FakeEngine::raiseMedia(rtc::MediaEventType type, int mediaType)
{
    rtc::Event e;
    e.type = rtc::EventType::Media;
    e.mediaEventType = type;
    e.mediaType = mediaType;
    queue(std::move(e));
}

void FakeEngine::queue(rtc::Event event)
{
    const int bit = rtc::eventfilter::of(event.type);
    // As in the engine: what the filter holds back never reaches the queue (no
    // filter set yet holds back everything).
    if ((std::max(eventFilter, 0) & bit) == 0)
        return;
    m_pending.push_back(std::move(event));
    // One hand-over is posted per event, but deliver drains the whole queue, so later hand-overs
    // find it empty. With m_deliveries as context, a pending hand-over is dropped if the engine is
    // destroyed first.
    QMetaObject::invokeMethod(
        &m_deliveries, [this] { deliver(); }, Qt::QueuedConnection);
}

void FakeEngine::deliver()
{
    // Each event leaves the queue before the handler sees it, so a handler that
    // runs a nested event loop (a message box) lets the rest follow in order.
    while (!m_pending.empty()) {
        rtc::Event e = std::move(m_pending.front());
        m_pending.pop_front();
        // Re-checked on each event: after clientGone, handler is empty and m_pending is cleared,
        // so the loop ends.
        if (handler)
            handler(e);
    }
}

void FakeEngine::runDuring(const QString& op) const
{
    // An absent name or an empty function runs nothing.
    if (const auto it = during.constFind(op); it != during.constEnd() && *it)
        (*it)();
}

void FakeEngine::clientGone()
{
    handler = nullptr;
    m_pending.clear();
}

}  // namespace fake
