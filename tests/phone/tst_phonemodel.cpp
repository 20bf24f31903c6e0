// The phone's rules against a small reference model, over any sequence of what a
// person does and what the engine reports. After every step the model says what
// must hold: the engine holds no live call the phone does not show; a ringing
// call is answered by the green button; the ring sounds exactly while a call
// rings; the controls are in one of the two layouts and match the call; the
// status line has the text for the state; the history gets its line exactly
// when the end-call button (or a notification's Decline) ends a call.
//
// Runs with fixed seeds in `make test`. A failure prints the shrunk sequence of
// commands. A longer run by hand, with another seed:
//   RC_PARAMS="seed=7 max_success=20000 max_size=300" build/tests/phone/tst_phonemodel
#include "phone/CallStatus.h"
#include "phone/Phone.h"
#include "tests/support/RulesKit.h"

#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <QTest>

#include <ostream>
#include <vector>

using rtc::RegistrationState;
using rtc::SessionState;

namespace {

// ---- The reference model ------------------------------------------------------------

struct ModelSession {
    bool incoming = false;
    bool terminated = false;    // the phone asked the engine to end it
    bool disconnected = false;  // the engine reported its end
};

struct Model {
    bool closed = false;
    RegState registration = RegState::Registered;
    bool reportedReset = false;  // a new account: its first report shows whatever it says
    RegState registrationAtCallStart = RegState::Registered;
    CallState call = CallState::None;
    ControlLayout layout = ControlLayout::Idle;
    bool ringing = false;
    int current = -1;  // the session the phone shows, by its place in the engine's list
    std::vector<ModelSession> sessions;
    QString status = status::ReadyToCall;
    QString number;
    int historyLines = 0;
    int dtmf = 0;
    int answers = 0;  // Answer asked of the current session
    bool muted = false;
    bool held = false;

    bool live() const { return phonestate::isLive(call); }

    void setCall(CallState next)
    {
        if (phonestate::isLive(next) && !live())
            registrationAtCallStart = registration;
        call = next;
        if (next != CallState::Ringing)
            ringing = false;
    }
    void callEnded()
    {
        status = registration != registrationAtCallStart ? phonestate::statusText(registration) : status::Disconnected;
        if (current >= 0)
            sessions[current].disconnected = true;
        current = -1;
        setCall(CallState::None);
        layout = ControlLayout::Idle;
        muted = false;  // let go with the call
        held = false;
    }
    // Exit and another account: the dialling stops, a live call is ended.
    void letGo()
    {
        if (call == CallState::Dialling) {
            setCall(CallState::None);
            layout = ControlLayout::Idle;
        } else if (live()) {
            endCurrent();
        }
    }
    void endCurrent()  // ask the engine to end the current call
    {
        if (current >= 0)
            sessions[current].terminated = true;
        ringing = false;
    }
};

// ---- The system under test ------------------------------------------------------------

struct Sut : fake::RulesKit {
    std::unique_ptr<Phone> phone;
    int historyLines = 0;

    Sut()
    {
        Phone::Services s = phoneServices();
        s.dialToneGapMs = 0;
        phone = std::make_unique<Phone>(std::move(s));
        wire(*phone);
        QObject::connect(phone.get(), &Phone::callEnding, [this] { ++historyLines; });
        userLogsIn("1001", "pw");
        phone->reset();
        phone->logIn();
        engine.raiseRegistration(RegistrationState::Registered);
        engine.deliver();
    }
    ~Sut() { phone.reset(); }

    std::shared_ptr<fake::FakeSession> session(int i) const { return engine.sessions.at(i); }
    void settle() { engine.deliver(); }
};

const QString kAnswerFailure = QString::number(rtc::result::Fail);

// What must hold after every step.
void checkInvariants(const Model& m, const Sut& s)
{
    const Phone& phone = *s.phone;
    RC_ASSERT(phone.status().toStdString() == m.status.toStdString());
    RC_ASSERT(static_cast<int>(phone.callState()) == static_cast<int>(m.call));
    RC_ASSERT(static_cast<int>(phone.controls()) == static_cast<int>(m.layout));
    // The two layouts, and which goes with which call.
    if (m.call == CallState::Connected || m.call == CallState::Dialling || m.call == CallState::InProgress)
        RC_ASSERT(m.layout == ControlLayout::InCall);
    if (m.call == CallState::None)
        RC_ASSERT(m.layout == ControlLayout::Idle);
    // The call timer runs while a call is connected, and never with the idle layout.
    if (m.call == CallState::Connected)
        RC_ASSERT(phone.callTimerActive());
    if (m.layout == ControlLayout::Idle)
        RC_ASSERT(!phone.callTimerActive());
    // The ring sounds exactly while a call rings and the person has not ended it.
    RC_ASSERT(phone.ringing() == m.ringing);
    if (m.ringing)
        RC_ASSERT(m.call == CallState::Ringing);
    if (!s.engine.ringCalls.isEmpty())
        RC_ASSERT(s.engine.ringCalls.last() == m.ringing);
    RC_ASSERT(s.historyLines == m.historyLines);
    RC_ASSERT(phone.number().toStdString() == m.number.toStdString());
    RC_ASSERT(s.engine.dtmfSent.size() == m.dtmf);
    // Mute and hold belong to a live call.
    RC_ASSERT(phone.muted() == m.muted);
    RC_ASSERT(phone.onHold() == m.held);
    if (!m.live())
        RC_ASSERT(!m.muted && !m.held);
    // The engine holds no live call the phone does not show.
    const std::shared_ptr<rtc::IRTCSession> shown = s.phone->currentCall().session;
    for (int i = 0; i < s.engine.sessions.size(); ++i) {
        const auto& engineSession = s.engine.sessions.at(i);
        const bool live = engineSession->state != SessionState::Disconnected && engineSession->terminations.isEmpty();
        if (live)
            RC_ASSERT(engineSession == shown);
        RC_ASSERT(!engineSession->terminations.isEmpty() == m.sessions.at(i).terminated);
    }
    RC_ASSERT(shown == (m.current >= 0 ? s.session(m.current) : nullptr));
    if (m.current >= 0)
        RC_ASSERT(s.session(m.current)->answered == m.answers);
}

using Command = rc::state::Command<Model, Sut>;

// A step of the sequence: what it does to the model, what it does to the phone,
// then the invariants.
struct Step : Command {
    void checkPreconditions(const Model& m) const override
    {
        RC_PRE(!m.closed);
        pre(m);
    }
    void run(const Model& m, Sut& s) const override
    {
        act(s);
        s.settle();
        Model next = m;
        apply(next);
        checkInvariants(next, s);
    }
    virtual void pre(const Model&) const {}
    virtual void act(Sut& s) const = 0;
};

// The call goes out: a session, on its way, with no text of its own yet.
void placed(Model& m)
{
    m.sessions.push_back({});
    m.current = static_cast<int>(m.sessions.size()) - 1;
    m.answers = 0;
    m.setCall(CallState::InProgress);
}

// ---- What the person does -------------------------------------------------------------

struct Key : Step {
    char key = *rc::gen::element('0', '5', '9', '*', '#');
    void act(Sut& s) const override { s.phone->keypad(QLatin1Char(key)); }
    void apply(Model& m) const override
    {
        if (m.call == CallState::Dialling)
            return;  // the number's own tones are sounding
        if (m.call == CallState::Connected)
            ++m.dtmf;
        m.number += QLatin1Char(key);
    }
    void show(std::ostream& os) const override { os << "keypad " << key; }
};

struct Clear : Step {
    void pre(const Model& m) const override { RC_PRE(m.layout == ControlLayout::Idle); }
    void act(Sut& s) const override { s.phone->clearNumber(); }
    void apply(Model& m) const override
    {
        m.number.clear();
        if (!m.live())
            m.status = status::ReadyToCallCleared;
    }
    void show(std::ostream& os) const override { os << "Clear"; }
};

// The green button; with `answerFails`, the engine refuses to answer.
struct CallButton : Step {
    bool answerFails = *rc::gen::weightedElement<bool>({{4, false}, {1, true}});
    void pre(const Model& m) const override { RC_PRE(m.layout == ControlLayout::Idle); }
    void act(Sut& s) const override
    {
        if (answerFails)
            s.engine.failing.insert(QStringLiteral("Answer"));
        s.phone->callButton();
        s.engine.failing.remove(QStringLiteral("Answer"));
    }
    void apply(Model& m) const override
    {
        if (m.call == CallState::Ringing) {
            ++m.answers;
            if (answerFails)
                m.status = status::ErrorPrefix + kAnswerFailure;
            return;
        }
        if (m.call != CallState::None)
            return;  // a call being answered: one line
        if (m.registration != RegState::Registered)
            return;  // the not-registered message, nothing else
        m.setCall(CallState::Dialling);
        m.layout = ControlLayout::InCall;
        if (m.number.isEmpty())
            placed(m);  // no tones to sound
    }
    void show(std::ostream& os) const override { os << "Call" << (answerFails ? " (Answer fails)" : ""); }
};

// The number's tones have sounded: the call is placed, or its session cannot be made.
struct TonesDone : Step {
    bool createFails = *rc::gen::weightedElement<bool>({{4, false}, {1, true}});
    void pre(const Model& m) const override { RC_PRE(m.call == CallState::Dialling); }
    void act(Sut& s) const override
    {
        if (createFails)
            s.engine.failing.insert(QStringLiteral("CreateSession"));
        const bool placed = QTest::qWaitFor([&s] { return !s.phone->dialling(); }, 5000);
        s.engine.failing.remove(QStringLiteral("CreateSession"));
        RC_ASSERT(placed);
    }
    void apply(Model& m) const override
    {
        if (createFails) {
            m.status = status::ErrorPrefix + QString::number(rtc::result::NoObject);
            m.setCall(CallState::None);
            m.layout = ControlLayout::Idle;
            return;
        }
        placed(m);
    }
    void show(std::ostream& os) const override { os << "tones done" << (createFails ? " (CreateSession fails)" : ""); }
};

struct EndButton : Step {
    void pre(const Model& m) const override { RC_PRE(m.layout == ControlLayout::InCall); }
    void act(Sut& s) const override { s.phone->endCallButton(); }
    void apply(Model& m) const override
    {
        if (m.call == CallState::Dialling) {
            m.setCall(CallState::None);
            m.layout = ControlLayout::Idle;
            return;
        }
        ++m.historyLines;
        m.endCurrent();
    }
    void show(std::ostream& os) const override { os << "End call"; }
};

struct NotificationAnswer : Step {
    void act(Sut& s) const override { s.phone->answerCall(); }
    void apply(Model& m) const override
    {
        if (m.call == CallState::Ringing)
            ++m.answers;
    }
    void show(std::ostream& os) const override { os << "notification: Answer"; }
};

struct NotificationDecline : Step {
    void act(Sut& s) const override { s.phone->declineCall(); }
    void apply(Model& m) const override
    {
        if (m.call != CallState::Ringing)
            return;
        ++m.historyLines;
        m.endCurrent();
    }
    void show(std::ostream& os) const override { os << "notification: Decline"; }
};

struct Mute : Step {
    void act(Sut& s) const override { s.phone->toggleMute(); }
    void apply(Model& m) const override
    {
        if (m.live() && m.current >= 0)
            m.muted = !m.muted;
    }
    void show(std::ostream& os) const override { os << "mute"; }
};

struct Hold : Step {
    void act(Sut& s) const override { s.phone->toggleHold(); }
    void apply(Model& m) const override
    {
        if (m.call == CallState::Connected && m.current >= 0)
            m.held = !m.held;
    }
    void show(std::ostream& os) const override { os << "hold"; }
};

struct LoginAs : Step {
    void act(Sut& s) const override
    {
        s.userLogsIn("2002", "other");
        s.phone->loginAs();
    }
    void apply(Model& m) const override
    {
        m.letGo();
        m.reportedReset = true;
    }
    void show(std::ostream& os) const override { os << "Login As"; }
};

// The close button, a signal or the logout: the exit sequence. Nothing follows.
struct Close : Step {
    void act(Sut& s) const override { s.phone->prepareExit(); }
    void apply(Model& m) const override
    {
        m.letGo();
        m.closed = true;
    }
    void show(std::ostream& os) const override { os << "close"; }
};

// ---- What the engine reports -------------------------------------------------------------

struct Incoming : Step {
    void act(Sut& s) const override { s.engine.raiseIncoming(); }
    void apply(Model& m) const override
    {
        m.sessions.push_back({true});
        const int newcomer = static_cast<int>(m.sessions.size()) - 1;
        if (m.call == CallState::Ringing || m.call == CallState::Answering || m.call == CallState::Connected) {
            m.sessions[newcomer].terminated = true;  // busy
            return;
        }
        if (m.current >= 0)
            m.sessions[m.current].terminated = true;  // the outgoing call it replaces
        m.current = newcomer;
        m.answers = 0;
        m.setCall(CallState::Ringing);
        m.ringing = true;
        m.status = status::Incoming;
    }
    void show(std::ostream& os) const override { os << "engine: incoming call"; }
};

// A session's state as the engine reports it, for any call the engine knows.
struct SessionEvent : Step {
    explicit SessionEvent(const Model& m)
        : which(m.sessions.empty() ? 0 : *rc::gen::inRange<int>(0, static_cast<int>(m.sessions.size()))),
          state(*rc::gen::element(SessionState::Idle, SessionState::Answering, SessionState::InProgress,
                                  SessionState::Connected, SessionState::Disconnected))
    {}
    int which;
    SessionState state;

    void pre(const Model& m) const override
    {
        RC_PRE(which < static_cast<int>(m.sessions.size()));
        RC_PRE(!m.sessions[which].disconnected);
        // What the engine reports for a call of each direction.
        if (m.sessions[which].incoming)
            RC_PRE(state != SessionState::InProgress);
        else
            RC_PRE(state != SessionState::Answering);
    }
    void act(Sut& s) const override { s.engine.raiseSession(s.session(which), state); }
    void apply(Model& m) const override
    {
        if (which != m.current) {
            // Not the call on screen: it ends, or is ended if it still goes on.
            if (state == SessionState::Disconnected)
                m.sessions[which].disconnected = true;
            else if (state != SessionState::Idle)
                m.sessions[which].terminated = true;
            return;
        }
        switch (state) {
        case SessionState::Idle:
            m.status = status::Idle;
            break;
        case SessionState::Answering:
            m.ringing = false;
            m.setCall(CallState::Answering);
            m.status = status::Answering;
            break;
        case SessionState::InProgress:
            m.setCall(CallState::InProgress);
            m.status = status::InProgress;
            break;
        case SessionState::Connected:
            m.setCall(CallState::Connected);
            m.status = status::Connected;
            m.layout = ControlLayout::InCall;
            break;
        case SessionState::Disconnected:
            m.callEnded();
            break;
        case SessionState::Incoming:
            break;
        }
    }
    void show(std::ostream& os) const override
    {
        os << "engine: call #" << which << " state " << static_cast<int>(state);
    }
};

// The engine finishes ending what the phone asked it to end.
struct EngineEndsCalls : Step {
    void pre(const Model& m) const override
    {
        bool any = false;
        for (const ModelSession& s : m.sessions)
            any = any || (s.terminated && !s.disconnected);
        RC_PRE(any);
    }
    void act(Sut& s) const override
    {
        for (const auto& session : s.engine.sessions)
            if (!session->terminations.isEmpty() && session->state != SessionState::Disconnected)
                s.engine.raiseSession(session, SessionState::Disconnected);
    }
    void apply(Model& m) const override
    {
        for (int i = 0; i < static_cast<int>(m.sessions.size()); ++i) {
            if (!m.sessions[i].terminated || m.sessions[i].disconnected)
                continue;
            if (i == m.current)
                m.callEnded();
            else
                m.sessions[i].disconnected = true;
        }
    }
    void show(std::ostream& os) const override { os << "engine: the calls asked to end have ended"; }
};

// A registration report: any state, a renewal that succeeds again, a lapse and its return.
struct RegistrationEvent : Step {
    int state = *rc::gen::weightedElement<int>({{3, 2}, {2, 0}, {1, 1}, {1, 3}, {1, 4}, {1, 5}, {1, 6}});
    void act(Sut& s) const override { s.engine.raiseRegistration(static_cast<RegistrationState>(state)); }
    void apply(Model& m) const override
    {
        static const RegState kStates[] = {RegState::NotRegistered, RegState::Registering, RegState::Registered,
                                           RegState::Rejected,      RegState::Registered,  RegState::Registered,
                                           RegState::LoggedOff};
        if (state == 4 || state == 5)
            return;  // the registration stands as it was
        const RegState next = kStates[state];
        if (next == m.registration && !m.reportedReset)
            return;  // a renewal: no change
        m.reportedReset = false;
        m.registration = next;
        if (!m.live())
            m.status = phonestate::statusText(next);
    }
    void show(std::ostream& os) const override { os << "engine: registration state " << state; }
};

}  // namespace

class TestPhoneModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Fixed seeds for the test suite; RC_PARAMS from outside wins.
        if (qEnvironmentVariableIsEmpty("RC_PARAMS"))
            qputenv("RC_PARAMS", "seed=20261214 max_success=1000 max_size=80 verbose_progress=0");
    }

    void everySequenceKeepsTheRules()
    {
        const bool ok = rc::check("the phone's rules hold after every step", [] {
            Model initial;
            Sut sut;
            rc::state::check(
                initial, sut,
                rc::state::gen::execOneOfWithArgs<Key, Clear, CallButton, TonesDone, EndButton, NotificationAnswer,
                                                  NotificationDecline, Mute, Hold, LoginAs, Close, Incoming,
                                                  SessionEvent, EngineEndsCalls, RegistrationEvent>());
        });
        QVERIFY2(ok, "a sequence broke the rules: the shrunk sequence is printed above");
    }
};

QTEST_GUILESS_MAIN(TestPhoneModel)
#include "tst_phonemodel.moc"
