#pragma once

#include "rtc/IRTCClient.h"
#include "rtc/IRTCClientProvisioning.h"
#include "rtc/IRTCProfile.h"
#include "rtc/IRTCSession.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

// A calling engine for tests. The test owns the FakeEngine; the phone owns the
// client the engine's factory makes. Everything the phone asks is recorded in the
// engine, any operation can be made to fail by name, and any event can be raised.
// Events travel as the real engine's do: a raised event is queued (if the event
// filter lets it through) and the event loop hands the queue to the handler in
// order, once the test or the operation that raised it has returned.
namespace fake {

class FakeEngine;

struct CreatedSession {
    rtc::SessionType type;
    QString localUri;
    bool withProfile;
    int flags;
};

class FakeSession final : public rtc::IRTCSession {
public:
    FakeSession(FakeEngine& engine, rtc::SessionState initial) : state(initial), m_engine(engine) {}

    rtc::Result AddParticipant(const QString& uri, const QString& name,
                               std::shared_ptr<rtc::IRTCParticipant>& participant) override;
    rtc::Result Answer() override;
    rtc::Result get_State(rtc::SessionState& out) const override;
    rtc::Result Terminate(rtc::TerminateReason reason) override;
    QString remoteName() const override { return callerName; }
    QString remoteUri() const override { return callerUri; }
    rtc::Result SetMicrophoneMuted(bool mute) override;
    rtc::Result Hold(bool hold) override;
    rtc::CallQuality quality() const override { return line; }

    rtc::SessionState state;
    QString callerName;
    QString callerUri = QStringLiteral("sip:600@sip.test.invalid");
    QStringList participants;  // "uri|name"
    int answered = 0;
    QVector<rtc::TerminateReason> terminations;
    bool muted = false;
    bool held = false;
    rtc::CallQuality line;  // what quality() answers

private:
    FakeEngine& m_engine;
};

class FakeProfile final : public rtc::IRTCProfile {
public:
    explicit FakeProfile(QString text) : xml(std::move(text)) {}
    QString xml;
};

class FakeEngine {
public:
    FakeEngine() = default;
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    rtc::ClientFactory factory();

    // Operation names: "Initialize", "put_EventFilter", "put_ListenForIncomingSessions",
    // "SetPreferredMediaTypes", "CreateProfile", "EnableProfile", "CreateSession",
    // "AddParticipant", "Answer", "get_State", "Terminate", "SetMicrophoneMuted", "Hold", "PlayRing", "SendDTMF",
    // "InvokeTuningWizard".
    QSet<QString> failing;
    rtc::Result failWith = rtc::result::Fail;
    bool refuseClient = false;  // the factory gives no client

    bool fails(const QString& op) const { return failing.contains(op); }

    // Raising events: only once the phone has set its handler. Each raise queues
    // the event; nothing reaches the handler inside the raise. A session's state
    // is the raised one at once (what get_State answers), as in the engine.
    bool hasHandler() const { return static_cast<bool>(handler); }
    void raiseRegistration(rtc::RegistrationState state);
    void raiseSession(const std::shared_ptr<FakeSession>& session, rtc::SessionState state);
    std::shared_ptr<FakeSession> raiseIncoming();  // a new incoming session
    void raiseMedia(rtc::MediaEventType type, int mediaType);

    // Hands the queued events to the handler now, in order, as the event loop
    // would on its next turn: for a test that checks what follows an event
    // without running the loop. Events raised meanwhile are handed on too.
    void deliver();
    int pendingEvents() const { return static_cast<int>(m_pending.size()); }

    // Run inside the named operation before it returns (names as for failing):
    // raises what the engine raises within that call, e.g. the end of a session
    // inside Terminate. Its events still arrive only after the call.
    QHash<QString, std::function<void()>> during;
    void runDuring(const QString& op) const;

    // The client is gone: its queue goes with it, as the engine's does.
    void clientGone();

    // What the phone asked.
    int clientsMade = 0;
    bool initialized = false;
    int eventFilter = -1;
    int listenMode = -1;
    int mediaTypes = -1;
    bool mediaPersistent = false;
    QStringList profilesCreated;  // profile texts
    QVector<int> enableFlags;
    QVector<CreatedSession> sessionsCreated;
    QVector<std::shared_ptr<FakeSession>> sessions;
    QVector<bool> ringCalls;  // play true/false, in order
    QVector<int> dtmfSent;
    QVector<quintptr> tuningParents;

    rtc::EventHandler handler;

private:
    void queue(rtc::Event event);

    QObject m_deliveries;  // the queued hand-overs run on its thread's event loop
    std::deque<rtc::Event> m_pending;
};

}  // namespace fake
