/*
 * Drives the Phone through whole call scenarios against the fakes of RulesKit. These fakes are a
 * scripted login dialog, an engine whose raised events wait until deliver or the event loop hands
 * them over, a tone player, a notifier, saved settings and a recent-call file. Rig builds a phone
 * on these fakes and records what the phone's signals would make a window show. Tests can then
 * compare both the phone's own state and the shown layout. Most tests log in, raise registration
 * or session events, deliver them, act through the phone's buttons, then check status, sessions,
 * tones, history lines and notices.
 */
#include "phone/CallStatus.h"
#include "phone/Phone.h"
#include "tests/support/RulesKit.h"
#include "history/RecentCallFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The engine's enums are used as QTest data columns and read from QSignalSpy arguments, so they
// need metatype declarations.
Q_DECLARE_METATYPE(rtc::SessionState)
Q_DECLARE_METATYPE(rtc::TerminateReason)

using rtc::RegistrationState;
using rtc::SessionState;
using Saved = ISavedAccount::Setting;

namespace {

// The server sits under the reserved .invalid domain; expected profile and participant texts are
// built from this constant.
const QString kServer = QStringLiteral("sip.test.invalid");

// The phone with every outside service faked, and no window: what a window would
// show is recorded from the phone's signals.
struct Rig : fake::RulesKit {
    // Built in the constructor body, after the RulesKit base whose fakes supply the phone's
    // services.
    std::unique_ptr<Phone> phone;
    // The last caption texts and layout the phone signalled, standing in for the window's labels.
    QString creditCaption;
    QString balanceCaption;
    // Starts at Idle, matching a phone that has not yet signalled a layout; idleLayout and
    // inCallLayout compare it with the phone's own view.
    Phone::Controls shownControls = Phone::Controls::Idle;

    // dialToneGapMs sets the pause between dial tones; the default 0 keeps dialling short, while
    // the pacing tests pass 50 or 100 ms.
    explicit Rig(int dialToneGapMs = 0)
    {
        // The services are built for the test server and moved into the phone, so they must not be
        // used after this.
        Phone::Services s = phoneServices(kServer);
        s.dialToneGapMs = dialToneGapMs;
        phone = std::make_unique<Phone>(std::move(s));
        wire(*phone);
        // Messages go to the fake notifier with no parent window, so tests read them back from
        // notifier.notices and texts().
        QObject::connect(phone.get(), &Phone::message,
                         [this](const QString& text, const QString& caption, NoticeIcon icon) {
                             notifier.notify(text, caption, icon, nullptr);
                         });
        QObject::connect(phone.get(), &Phone::creditShown, [this](const QString& c) { creditCaption = c; });
        QObject::connect(phone.get(), &Phone::balanceShown, [this](const QString& c) { balanceCaption = c; });
        // Only the last layout signalled is kept; a missing controlsChanged leaves the old value
        // and makes the layout checks fail.
        QObject::connect(phone.get(), &Phone::controlsChanged, [this](Phone::Controls c) { shownControls = c; });
    }

    // Start-up from the window's first steps to the registration.
    bool startUp()
    {
        // reset comes before logIn, as in the window's start-up; logIn returns false only when the
        // login dialog is exited, which ends the program.
        phone->reset();
        return phone->logIn();
    }

    // Registration counts only once the raised event is delivered; until then the phone keeps its
    // start-up state.
    void startRegistered(const QString& account = "1001", const QString& password = "pw")
    {
        userLogsIn(account, password);
        // QVERIFY returns from this helper on failure, so the calling test goes on and fails at
        // its own next check.
        QVERIFY(startUp());
        engine.raiseRegistration(RegistrationState::Registered);
        engine.deliver();
    }

    // Dials and waits until the number's tones have sounded and the call is placed.
    std::shared_ptr<fake::FakeSession> call(const QString& number)
    {
        phone->setNumber(number);
        phone->callButton();
        dialled();
        // Returns the newest fake session, or null when the phone created none, as when it is not
        // registered or session creation fails.
        return engine.sessions.isEmpty() ? nullptr : engine.sessions.last();
    }
    bool dialled() const
    {
        // qWaitFor spins the event loop, so timer-paced tones keep playing; it gives up after 10 s
        // and returns false.
        return QTest::qWaitFor([this] { return !phone->dialling(); }, 10000);
    }

    // The default number has 13 digits, so it is placed as a call to a phone rather than pc to pc
    // (see placedCall).
    std::shared_ptr<fake::FakeSession> connectedCall(const QString& number = "0044201234567")
    {
        auto s = call(number);
        // InProgress then Connected, delivered together, stands for an outgoing call being
        // answered.
        engine.raiseSession(s, SessionState::InProgress);
        engine.raiseSession(s, SessionState::Connected);
        engine.deliver();
        return s;
    }

    bool idleLayout() const
    {
        // Idle needs the phone's state, the last signalled layout and a stopped call timer to
        // agree.
        return phone->controls() == Phone::Controls::Idle && shownControls == Phone::Controls::Idle
            && !phone->callTimerActive();
    }
    bool inCallLayout() const
    {
        // The in-call check leaves out the timer, because dialling shows this layout before any
        // call or timer exists.
        return phone->controls() == Phone::Controls::InCall && shownControls == Phone::Controls::InCall;
    }
    // Reads back the recent-call file the phone writes when a call is ended from this side.
    QStringList historyLines() { return history.ReadRecentCalls(); }
};

}  // namespace

// Each test builds its own Rig, so no phone, fake or file state carries from one test to the next.
class TestPhone : public QObject {
    Q_OBJECT
private slots:
    // ---- start-up and exit ----------------------------------------------------
    void startUpWithLogin()
    {
        // Start-up before logIn: the phone is not logged in, not registered and shows the idle
        // layout.
        Rig p;
        p.userLogsIn("1001", "pw");
        p.phone->reset();
        QCOMPARE(p.phone->status(), status::NotLoggedIn);
        QCOMPARE(p.phone->strRegState(), regstate::NotRegistered);
        QVERIFY(p.idleLayout());
        QVERIFY(p.phone->logIn());
        QCOMPARE(p.dialogs.loginsShown, 1);
        // logIn alone leaves the status at NotLoggedIn; only a registration event moves it.
        QCOMPARE(p.phone->status(), status::NotLoggedIn);  // until the engine reports
        QVERIFY(p.engine.initialized);
        // These engine set-up values are compared as plain numbers and must match what the engine
        // fake records.
        QCOMPARE(p.engine.eventFilter, 39);
        QCOMPARE(p.engine.listenMode, 2);
        QCOMPARE(p.engine.mediaTypes, 3);
        QVERIFY(p.engine.mediaPersistent);
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        // The profile's URI is sip:account@server, with the password given as typed in the login
        // dialog.
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"pw\" uri=\"sip:1001@" + kServer + "\""));
        QCOMPARE(p.engine.enableFlags, QVector<int>{7});
        QCOMPARE(p.phone->strSIPIP(), kServer);
    }

    void exitInLoginEndsTheProgram()
    {
        Rig p;
        // An exited login makes logIn return false before any engine client is made, so no profile
        // exists either.
        p.dialogs.loginScript = [] { return LoginOutcome::Exited; };
        p.phone->reset();
        QVERIFY(!p.phone->logIn());
        QCOMPARE(p.engine.clientsMade, 0);
        QVERIFY(p.engine.profilesCreated.isEmpty());
    }

    void startUpShowsLoginEvenWithSavedAccount()
    {
        Rig p;
        p.saved.write(Saved::Account, "2002");
        p.saved.write(Saved::Password, "saved");
        // A dismissed dialog still goes on, with the saved account and password, unlike Exited.
        p.dialogs.loginScript = [] { return LoginOutcome::Dismissed; };  // closed by the window system
        QVERIFY(p.startUp());
        QCOMPARE(p.dialogs.loginsShown, 1);
        // The saved account is used while the name stays empty.
        QVERIFY(p.engine.profilesCreated.first().contains("account=\"2002\" name=\"\" password=\"saved\""));
    }

    void emptyPasswordRegistersWithTheAccountNumber()
    {
        Rig p;
        // With no saved password the profile's password is the account number itself, 3003 here.
        p.saved.write(Saved::Account, "3003");
        QVERIFY(p.startUp());
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"3003\""));
    }

    void savedServerDoesNotReachTheProfile()
    {
        Rig p;
        p.saved.write(Saved::Account, "1001");
        // A saved server setting never reaches the profile: the server comes from the phone's
        // services.
        p.saved.write(Saved::Sip, "evil.example");
        QVERIFY(p.startUp());
        QVERIFY(!p.engine.profilesCreated.first().contains("evil"));
    }

    void failingClientSetUpStopsSilently_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("profiles");
        // profiles counts the profiles recorded before set-up stops: only a CreateProfile failure
        // comes after one was recorded. An empty op makes the engine refuse to make a client at
        // all.
        QTest::newRow("no client") << "" << 0;
        QTest::newRow("Initialize") << "Initialize" << 0;
        QTest::newRow("put_EventFilter") << "put_EventFilter" << 0;
        QTest::newRow("CreateProfile") << "CreateProfile" << 1;
    }

    void failingClientSetUpStopsSilently()
    {
        QFETCH(QString, op);
        QFETCH(int, profiles);
        Rig p;
        if (op.isEmpty())
            p.engine.refuseClient = true;
        else
            p.engine.failing.insert(op);
        p.userLogsIn("1001", "pw");
        // startUp still succeeds and the failure stays silent: no notice, no enabled profile,
        // status NotLoggedIn. Only a later call attempt tells the person they are not registered.
        QVERIFY(p.startUp());
        QCOMPARE(p.engine.profilesCreated.size(), profiles);
        QVERIFY(p.engine.enableFlags.isEmpty());
        QCOMPARE(p.phone->status(), status::NotLoggedIn);
        QVERIFY(p.notifier.notices.isEmpty());
        p.call("123");
        // The refusal text is the same as for an unregistered phone.
        QCOMPARE(p.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
    }

    void exitSequence_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("erased");
        // Only the exact text no erases account and password; yes, a capitalised No and empty text
        // all keep them.
        QTest::newRow("no erases") << "no" << true;
        QTest::newRow("yes keeps") << "yes" << false;
        QTest::newRow("No keeps") << "No" << false;
        QTest::newRow("empty keeps") << "" << false;
    }

    void exitSequence()
    {
        QFETCH(QString, save);
        QFETCH(bool, erased);
        Rig p;
        p.startRegistered();
        p.saved.write(Saved::Save, save);
        // Sip and Save are never erased, even when Sip is empty; the erase order checked below is
        // password, then account.
        p.saved.write(Saved::Sip, "");  // empty: never erased
        p.phone->prepareExit();
        QCOMPARE(p.saved.has(Saved::Account), !erased);
        QCOMPARE(p.saved.has(Saved::Password), !erased);
        QVERIFY(p.saved.has(Saved::Sip));
        QVERIFY(p.saved.has(Saved::Save));
        // An empty list means nothing at all was erased.
        const QList<Saved> expectedErased = erased ? QList<Saved>{Saved::Password, Saved::Account} : QList<Saved>{};
        QCOMPARE(p.saved.erased, expectedErased);
    }

    void exitTerminatesAnActiveCall_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("terminated");
        // Connected and in-progress calls are ended with Shutdown on exit; a disconnected one gets
        // no termination.
        QTest::newRow("connected") << int(SessionState::Connected) << true;
        QTest::newRow("in progress") << int(SessionState::InProgress) << true;
        QTest::newRow("disconnected") << int(SessionState::Disconnected) << false;
    }

    void exitTerminatesAnActiveCall()
    {
        QFETCH(int, state);
        QFETCH(bool, terminated);
        Rig p;
        p.startRegistered();
        auto s = p.call("0044201234567");
        p.engine.raiseSession(s, static_cast<SessionState>(state));
        p.engine.deliver();
        p.phone->prepareExit();
        // The termination reason is checked only when one is expected, as first() on an empty list
        // is not allowed.
        QCOMPARE(s->terminations.size(), terminated ? 1 : 0);
        if (terminated)
            QCOMPARE(s->terminations.first(), rtc::TerminateReason::Shutdown);
    }

    // ---- registration ------------------------------------------------------------
    void registrationStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("regState");
        QTest::addColumn<QString>("status");
        // Each raw registration value maps to the regstate text and status line; values 4 and 5
        // leave the previous REGISTERED state and text as they were.
        QTest::newRow("0") << 0 << "NOTREGISTERED"
                           << "Not Registered";
        QTest::newRow("1") << 1 << "REGISTERING"
                           << "Registering";
        QTest::newRow("2") << 2 << "REGISTERED"
                           << "Ready To Call ...";
        QTest::newRow("3") << 3 << "REJECTED"
                           << "Rejected";
        QTest::newRow("4 keeps") << 4 << "REGISTERED"
                                 << "Ready To Call ...";
        QTest::newRow("5 keeps") << 5 << "REGISTERED"
                                 << "Ready To Call ...";
        QTest::newRow("6") << 6 << "LOGGEDOFF"
                           << "Logged Off.";
    }

    void registrationStates()
    {
        QFETCH(int, state);
        QFETCH(QString, regState);
        QFETCH(QString, status);
        Rig p;
        p.startRegistered();
        p.engine.raiseRegistration(static_cast<RegistrationState>(state));
        p.engine.deliver();
        QCOMPARE(p.phone->strRegState(), regState);
        QCOMPARE(p.phone->status(), status);
        p.call("555");
        // Only a phone whose state reads REGISTERED creates a session; every other state refuses
        // the call.
        QCOMPARE(p.engine.sessionsCreated.size(), regState == "REGISTERED" ? 1 : 0);
    }

    void reloginCreatesASecondProfile()
    {
        Rig p;
        p.startRegistered("1001", "pw");
        p.userLogsIn("2002", "other");
        // loginAs reuses the one engine client, making a second profile for the new account and
        // enabling it with the same flags as the first.
        p.phone->loginAs();
        QCOMPARE(p.engine.clientsMade, 1);
        QCOMPARE(p.engine.profilesCreated.size(), 2);
        QVERIFY(p.engine.profilesCreated.last().contains("name=\"2002\""));
        QCOMPARE(p.engine.enableFlags, (QVector<int>{7, 7}));
    }

    // ---- placing calls ------------------------------------------------------------
    void placedCall_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("tones");
        // Type 1 with a profile and flags 1 is a call to a phone; a number of exactly 10
        // characters goes pc to pc, as type 0 with no profile and flags 0. One tone plays per
        // character, so an empty number plays none yet still places a call.
        QTest::newRow("13 digits to a phone") << "0044201234567" << 1 << true << 1 << 13;
        QTest::newRow("exactly 10: pc to pc") << "5551234567" << 0 << false << 0 << 10;
        QTest::newRow("9 digits") << "555123456" << 1 << true << 1 << 9;
        QTest::newRow("keys") << "*12#" << 1 << true << 1 << 4;
        QTest::newRow("empty") << "" << 1 << true << 1 << 0;
    }

    void placedCall()
    {
        QFETCH(QString, number);
        QFETCH(int, type);
        QFETCH(bool, withProfile);
        QFETCH(int, flags);
        QFETCH(int, tones);
        Rig p;
        p.startRegistered();
        auto s = p.call(number);
        QCOMPARE(p.engine.sessionsCreated.size(), 1);
        const fake::CreatedSession created = p.engine.sessionsCreated.first();
        QCOMPARE(int(created.type), type);
        QCOMPARE(created.withProfile, withProfile);
        QCOMPARE(created.flags, flags);
        // No local URI is given when the session is created.
        QVERIFY(created.localUri.isEmpty());
        // The participant is sip:number@server followed by |Any Name, built from the number as
        // typed.
        QCOMPARE(s->participants, QStringList{"sip:" + number + "@" + kServer + "|Any Name"});
        QCOMPARE(p.tones.played.size(), tones);
        QVERIFY(p.inCallLayout());
        // Placing a call switches the layout at once but leaves the status at ready until session
        // events arrive.
        QCOMPARE(p.phone->status(), status::ReadyToCall);  // the engine's events move it on
    }

    void lettersInTheNumberAreReportedAndDialled()
    {
        Rig p;
        p.startRegistered();
        auto s = p.call("12a3");
        // A letter is reported as an input warning, yet the call goes ahead with the number as
        // typed.
        QCOMPARE(p.notifier.texts(), QStringList{"Numbers 0 to 9 only, please!"});
        QCOMPARE(p.notifier.notices.first().caption, QStringLiteral("Input Error"));
        QCOMPARE(p.notifier.notices.first().icon, NoticeIcon::Warning);
        // The letter plays no tone, so 12a3 plays three, one for each digit.
        QCOMPARE(p.tones.played, (QStringList{":/tones/TONE1.WAV", ":/tones/TONE2.WAV", ":/tones/TONE3.WAV"}));
        // The participant URI keeps the letter.
        QCOMPARE(s->participants, QStringList{"sip:12a3@" + kServer + "|Any Name"});
    }

    void notRegisteredRefusesEverything()
    {
        Rig p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.startUp());
        p.engine.raiseRegistration(RegistrationState::Registering);
        p.engine.deliver();
        p.call("0044201234567");
        // A phone still Registering refuses to call: no tones, no session, idle layout, and the
        // notice's caption is Softphone rather than Input Error.
        QCOMPARE(p.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
        QCOMPARE(p.notifier.notices.first().caption, QStringLiteral("Softphone"));
        QVERIFY(p.tones.played.isEmpty());
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        QVERIFY(p.idleLayout());
    }

    void failedSessionCreationReportsTheCode()
    {
        Rig p;
        p.startRegistered();
        p.engine.failing.insert("CreateSession");
        p.call("123");
        // No session to add the participant to: that failure is the last word, and
        // with no call to end, the idle layout is back.
        QCOMPARE(p.phone->status(), QStringLiteral("Error:  -2147467261"));
        QVERIFY(p.idleLayout());
        // End call with no session: history written, failures described, ring stopped.
        p.phone->endCallButton();
        QCOMPARE(p.historyLines().size(), 1);
        QVERIFY(p.phone->status().startsWith(status::ErrorPrefix));
        // After End call the status still starts with the error prefix, but the numeric code is
        // gone.
        QVERIFY(!p.phone->status().contains("-2147"));
        QCOMPARE(p.engine.ringCalls, QVector<bool>{false});
    }

    void failedParticipantReportsNegativeCode()
    {
        Rig p;
        p.startRegistered();
        p.engine.failing.insert("AddParticipant");
        p.call("123");
        // A failed AddParticipant reports its own code the same way, once the session already
        // exists.
        QCOMPARE(p.phone->status(), QStringLiteral("Error:  -2147467259"));
    }

    // ---- call states ------------------------------------------------------------
    // The engine reports what the phone's own call sets off (the end of a session
    // inside Terminate, the answer inside Answer) only after that call returns: the
    // phone finishes its step first, then follows the report, once.
    void eventsSetOffByAnOperationArriveAfterIt_data()
    {
        // Each row names the operation, then the status, layout and history line count expected
        // once the events it set off are delivered. Terminate ends a connected call; Answer and
        // Decline act on a ringing one.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<int>("logged");  // history lines: the ended call logged once
        QTest::newRow("end call") << "Terminate" << QString(status::Disconnected) << false << 1;
        QTest::newRow("answer") << "Answer" << QString(status::Connected) << true << 0;
        QTest::newRow("decline") << "Decline" << QString(status::Disconnected) << false << 1;
    }
    void eventsSetOffByAnOperationArriveAfterIt()
    {
        QFETCH(QString, operation);
        QFETCH(QString, status);
        QFETCH(bool, inCall);
        QFETCH(int, logged);
        Rig p;
        p.startRegistered();
        // Decline reaches the engine as Terminate, so both the end and decline rows hook the same
        // operation name.
        const bool answering = operation == QLatin1String("Answer");
        std::shared_ptr<fake::FakeSession> s =
            operation == QLatin1String("Terminate") ? p.connectedCall() : p.engine.raiseIncoming();
        p.engine.deliver();
        bool inside = false;
        bool deliveredInside = false;
        const QString op = answering ? QStringLiteral("Answer") : QStringLiteral("Terminate");
        // during runs inside the engine operation, so the events raised here are the ones that
        // operation sets off.
        p.engine.during[op] = [&] {
            inside = true;
            if (answering) {
                p.engine.raiseSession(s, SessionState::Answering);
                p.engine.raiseSession(s, SessionState::Connected);
            } else {
                p.engine.raiseSession(s, SessionState::Disconnected);
            }
        };
        // The phone's handler is copied before the wrapper replaces it, so the wrapper can still
        // pass each event on.
        const rtc::EventHandler phoneHandler = p.engine.handler;
        p.engine.handler = [&](const rtc::Event& e) {
            // Records whether any event reached the phone while the operation was still running.
            deliveredInside = deliveredInside || inside;
            phoneHandler(e);
        };
        if (operation == QLatin1String("Terminate"))
            p.phone->endCallButton();
        else if (answering)
            p.phone->answerCall();
        else
            p.phone->declineCall();
        // Cleared once the operation returns, so deliveries from the event loop are not counted as
        // inside.
        inside = false;
        // Events must still be waiting after the call returns; QTRY_COMPARE then lets the event
        // loop hand them over.
        QVERIFY(p.engine.pendingEvents() > 0);
        QTRY_COMPARE(p.engine.pendingEvents(), 0);  // the event loop hands them over
        QVERIFY(!deliveredInside);
        QCOMPARE(p.phone->status(), status);
        QCOMPARE(p.inCallLayout(), inCall);
        QCOMPARE(p.idleLayout(), !inCall);
        // Ending or declining here logs one history line and terminates the session once;
        // answering does neither.
        QCOMPARE(p.historyLines().size(), logged);
        QCOMPARE(s->terminations.size(), answering ? 0 : 1);
    }

    void outgoingCallLifecycle()
    {
        Rig p;
        p.startRegistered();
        auto s = p.call("0044201234567");
        p.engine.raiseSession(s, SessionState::InProgress);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::InProgress);
        p.engine.raiseSession(s, SessionState::Connected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Connected);
        QVERIFY(p.phone->callTimerActive());
        QVERIFY(p.inCallLayout());
        // 125 ticks are 2 min 5 s, logged as 0:2:5 with no zero padding.
        for (int i = 0; i < 125; ++i)
            p.phone->tick();
        p.phone->endCallButton();
        QCOMPARE(s->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
        QCOMPARE(p.historyLines(), QStringList{"0044201234567--Duration: 0:2:5"});
        // The timer keeps running after End call until the Disconnected event is delivered.
        QVERIFY(p.phone->callTimerActive());  // until the engine reports the end
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Disconnected);
        // The end of the call blanks the credit and balance captions to a single space.
        QCOMPARE(p.creditCaption, QStringLiteral(" "));
        QCOMPARE(p.balanceCaption, QStringLiteral(" "));
        QVERIFY(p.idleLayout());
        // The next call counts from zero again.
        auto second = p.connectedCall("123");
        QCOMPARE(p.phone->duration().intConnectedSeconds, 0);
        QCOMPARE(p.phone->duration().timemin, 0);
        QCOMPARE(p.phone->duration().timehr, 0);
    }

    void incomingCallAnsweredAndEndedByPeer()
    {
        Rig p;
        p.startRegistered();
        auto s = p.engine.raiseIncoming();
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Incoming);
        // An incoming call starts the ring once and keeps the idle layout; the green button
        // answers it rather than creating a session.
        QCOMPARE(p.engine.ringCalls, QVector<bool>{true});
        QVERIFY(p.idleLayout());  // ringing does not change the layout
        p.phone->callButton();
        QCOMPARE(s->answered, 1);
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        p.engine.raiseSession(s, SessionState::Answering);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Answering);
        // Answering stops the ring; the later Disconnected must not stop it again.
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));
        p.engine.raiseSession(s, SessionState::Connected);
        p.engine.deliver();
        QVERIFY(p.inCallLayout());
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QVERIFY(p.idleLayout());
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));  // not stopped twice
        // A call the other side ends is not written to the history.
        QVERIFY(p.historyLines().isEmpty());                         // ended by the other side
    }

    void unansweredIncomingCallStopsRinging()
    {
        Rig p;
        p.startRegistered();
        auto s = p.engine.raiseIncoming();
        // Both events are delivered together: a call that ends before it was shown still starts
        // and then stops the ring.
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Disconnected);
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));
        QVERIFY(p.idleLayout());
    }

    // The phone shows one call. A second caller while one is connected is not
    // shown, so it is turned away as busy at once instead of ringing on unseen.
    // One call at a time: a second caller while the first rings, is being
    // answered or is connected hears busy, and the first goes on as it was, its
    // text, its ring and what the green button does untouched.
    void secondCallerHearsBusy_data()
    {
        // Each row brings the first call to a state, and the status text expected to survive the
        // second caller.
        QTest::addColumn<SessionState>("first");
        QTest::addColumn<QString>("text");
        QTest::newRow("ringing") << SessionState::Incoming << status::Incoming;
        QTest::newRow("being answered") << SessionState::Answering << status::Answering;
        QTest::newRow("connected") << SessionState::Connected << status::Connected;
    }
    void secondCallerHearsBusy()
    {
        QFETCH(SessionState, first);
        QFETCH(QString, text);
        Rig p;
        p.startRegistered();
        auto one = p.engine.raiseIncoming();
        one->callerUri = "sip:first@sip.test.invalid";
        QSignalSpy rang(p.phone.get(), &Phone::incomingCall);
        if (first != SessionState::Incoming)
            p.engine.raiseSession(one, first);
        p.engine.deliver();
        // The ring calls are copied before the second caller arrives, so the comparison below
        // proves it neither started nor stopped the ring.
        const QVector<bool> ring = p.engine.ringCalls;
        auto two = p.engine.raiseIncoming();
        two->callerUri = "sip:second@sip.test.invalid";
        p.engine.deliver();
        QCOMPARE(p.phone->status(), text);
        QCOMPARE(p.engine.ringCalls, ring);
        QCOMPARE(rang.size(), 1);
        // The spy's second argument is the caller URI; only the first caller was announced.
        QCOMPARE(rang.first().at(1).toString(), QStringLiteral("sip:first@sip.test.invalid"));
        // The second session is ended with Busy at once; the first is never terminated.
        QCOMPARE(two->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Busy});
        QVERIFY(one->terminations.isEmpty());
        // Its hang-up must not end the call on screen.
        p.engine.raiseSession(two, SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), text);
        // Answering is checked only for a first call that is still ringing: the green button must
        // take the first call, not the turned-away one.
        if (first == SessionState::Incoming) {
            p.phone->callButton();
            QCOMPARE(one->answered, 1);
            QCOMPARE(two->answered, 0);
        }
        // No session is ever created, because answering uses the incoming session.
        QVERIFY(p.engine.sessionsCreated.isEmpty());
    }

    // A registration change while a call is live updates the registration at once;
    // the status line keeps the call's text and, when the call ends, shows the
    // registration if it changed meanwhile.
    void registrationChangeDuringACall_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QVector<int>>("states");  // registration events during the call
        QTest::addColumn<QString>("regState");
        QTest::addColumn<QString>("after");
        // When the call ends, the status shows the registration only if it changed. A renewal
        // shows Disconnected, even after a lapse and return to REGISTERED; a lapse, rejection or
        // log-off shows that state.
        QTest::newRow("renewed, connected") << true << QVector<int>{2} << "REGISTERED" << status::Disconnected;
        QTest::newRow("renewed, ringing") << false << QVector<int>{2} << "REGISTERED" << status::Disconnected;
        QTest::newRow("lapsed, connected") << true << QVector<int>{0} << "NOTREGISTERED" << status::NotRegistered;
        QTest::newRow("lapsed and back, ringing")
            << false << QVector<int>{0, 1, 2} << "REGISTERED" << status::Disconnected;
        QTest::newRow("rejected, ringing") << false << QVector<int>{3} << "REJECTED" << status::Rejected;
        QTest::newRow("logged off, connected") << true << QVector<int>{6} << "LOGGEDOFF" << status::LoggedOff;
    }
    void registrationChangeDuringACall()
    {
        QFETCH(bool, connected);
        QFETCH(QVector<int>, states);
        QFETCH(QString, regState);
        QFETCH(QString, after);
        Rig p;
        p.startRegistered();
        auto s = p.engine.raiseIncoming();
        if (connected)
            p.engine.raiseSession(s, SessionState::Connected);
        p.engine.deliver();
        const QString text = connected ? status::Connected : status::Incoming;
        // Each registration event must leave the call's status text in place.
        for (int state : states) {
            p.engine.raiseRegistration(static_cast<RegistrationState>(state));
            p.engine.deliver();
            QCOMPARE(p.phone->status(), text);
        }
        // The registration itself is updated at once, even while the call holds the status line.
        QCOMPARE(p.phone->strRegState(), regState);
        // The call still does what its state says.
        if (!connected) {
            p.phone->callButton();
            QCOMPARE(s->answered, 1);
        }
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), after);
    }

    // Why a call ended, in a plain sentence, until the next call: from the final
    // reply, or what the engine decided; nothing when the person ended it or the
    // other side hung up as usual.
    void whyACallEnded_data()
    {
        // Each row gives the final reply's status code and reason on the end event, and the
        // expected notice. Outgoing failures map codes to sentences, and an IO error reason means
        // the network dropped the call. A plain hang-up or an end from this side shows nothing. An
        // incoming call's 486 shows nothing, while its network drop is still told.
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("endedHere");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no credit") << true << 402 << "Payment required" << false
                                   << "No credit left on your account: top it up, then call again.";
        QTest::newRow("wrong number") << true << 404 << "Not Found" << false
                                      << "Number not found or incomplete: check it, with its country code.";
        QTest::newRow("incomplete") << true << 484 << "" << false
                                    << "Number not found or incomplete: check it, with its country code.";
        QTest::newRow("busy") << true << 486 << "Busy Here" << false << "The line is busy: try again later.";
        QTest::newRow("unavailable") << true << 480 << "" << false
                                     << "No answer: the person you called is not available now.";
        QTest::newRow("service down") << true << 503 << "" << false
                                      << "The calling service is unavailable right now: try again in a moment.";
        QTest::newRow("declined") << true << 603 << "Decline" << false << "The other side declined the call.";
        QTest::newRow("network") << true << 0 << "IO error" << false << "The network dropped the call.";
        QTest::newRow("hung up") << true << 0 << "" << false << "";
        QTest::newRow("ended here") << true << 0 << "" << true << "";
        QTest::newRow("caller's network") << false << 0 << "IO error" << false << "The network dropped the call.";
        QTest::newRow("caller's busy") << false << 486 << "" << false << "";
    }
    void whyACallEnded()
    {
        QFETCH(bool, outgoing);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(bool, endedHere);
        QFETCH(QString, notice);
        Rig p;
        p.startRegistered();
        QString shown = QStringLiteral("<none>");
        QObject::connect(p.phone.get(), &Phone::noticeChanged, [&shown](const QString& t) { shown = t; });
        auto s = outgoing ? p.call("0044201234567") : p.engine.raiseIncoming();
        p.engine.raiseSession(s, SessionState::Connected);
        p.engine.deliver();
        if (endedHere)
            p.phone->endCallButton();
        // The end event is built by hand so it can carry a disconnect status and reason; the
        // session's own state is set to Disconnected before the handler sees it.
        rtc::Event end;
        end.type = rtc::EventType::SessionStateChange;
        end.sessionState = SessionState::Disconnected;
        end.session = s;
        end.disconnectStatus = status;
        end.disconnectReason = reason;
        s->state = SessionState::Disconnected;
        p.engine.handler(end);
        QCOMPARE(shown == QStringLiteral("<none>") ? QString() : shown, notice);
        // The notice is separate from the status line, which still reads Disconnected.
        QCOMPARE(p.phone->status(), status::Disconnected);  // the status line's own text stays
        // Until the next call.
        if (!notice.isEmpty()) {
            p.engine.raiseIncoming();
            p.engine.deliver();
            QCOMPARE(shown, QString());
        }
    }

    // What the engine says of a live call's sound becomes the call's notice; the
    // sound coming back clears it. Outside a call, nothing is told.
    void soundNotices_data()
    {
        QTest::addColumn<QVector<int>>("events");
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<QString>("contains");  // empty: no notice
        using M = rtc::MediaEventType;
        // Each row lists media events raised in order during a call, and text the notice must
        // contain; SoundBack after SoundLost leaves an empty notice.
        QTest::newRow("no sound server") << QVector<int>{int(M::NoSound)} << true << "no sound server";
        QTest::newRow("server went away") << QVector<int>{int(M::SoundLost)} << true << "sound server went away";
        QTest::newRow("and came back") << QVector<int>{int(M::SoundLost), int(M::SoundBack)} << true << "";
        QTest::newRow("far end unheard") << QVector<int>{int(M::NoIncomingAudio)} << true << "cannot be heard";
        QTest::newRow("no call") << QVector<int>{int(M::NoSound)} << false << "";
    }
    void soundNotices()
    {
        QFETCH(QVector<int>, events);
        QFETCH(bool, inCall);
        QFETCH(QString, contains);
        Rig p;
        p.startRegistered();
        QString shown;
        QObject::connect(p.phone.get(), &Phone::noticeChanged, [&shown](const QString& t) { shown = t; });
        if (inCall)
            p.connectedCall();
        for (int e : events)
            p.engine.raiseMedia(static_cast<rtc::MediaEventType>(e), 3);
        p.engine.deliver();
        if (contains.isEmpty())
            QCOMPARE(shown, QString());
        else
            QVERIFY2(shown.contains(contains), qPrintable(shown));
        // Sound events never change the status line.
        QCOMPARE(p.phone->status(), inCall ? status::Connected : status::ReadyToCall);
    }

    // Mute and hold act on the call only while it goes on (hold only connected),
    // and both are let go with the call: the next call starts unmuted.
    void muteAndHoldLastAsLongAsTheCall()
    {
        Rig p;
        p.startRegistered();
        // With no call, mute and hold change nothing.
        p.phone->toggleMute();
        p.phone->toggleHold();
        QVERIFY(!p.phone->muted() && !p.phone->onHold());  // no call
        auto s = p.connectedCall();
        QSignalSpy muted(p.phone.get(), &Phone::mutedChanged);
        p.phone->toggleMute();
        // Mute is set on both the phone and the session.
        QVERIFY(p.phone->muted() && s->muted);
        p.phone->toggleHold();
        QVERIFY(p.phone->onHold() && s->held);
        // Hold leaves the Connected status text as it is.
        QCOMPARE(p.phone->status(), status::Connected);
        p.phone->toggleHold();
        QVERIFY(!p.phone->onHold() && !s->held);
        // Hold is turned on again, so it is still on when the call ends.
        p.phone->toggleHold();
        // The engine refusing leaves the state as it was.
        p.engine.failing.insert("SetMicrophoneMuted");
        // The engine refuses the mute change, so the phone stays muted.
        p.phone->toggleMute();
        QVERIFY(p.phone->muted());
        p.engine.failing.clear();
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QVERIFY(!p.phone->muted() && !p.phone->onHold());
        // mutedChanged fires twice, on and then off when the call ends; the refused toggle emits
        // nothing.
        QCOMPARE(muted.size(), 2);
        QCOMPARE(muted.last().first().toBool(), false);
        // The timer kept counting through the hold: nothing reset the clocks.
        auto t = p.connectedCall();
        // The next call's session starts unmuted.
        QVERIFY(!t->muted);
    }

    // A line losing more than 5 % for 5 s in a row is told; once good for 5 s the
    // warning goes. Less loss, or loss for a shorter time, is not told.
    void badLineIsTold_data()
    {
        QTest::addColumn<QVector<int>>("loss");  // per cent, one a second
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("stillShown");
        // One loss value per tick, in per cent. A warning needs more than 5 % on five ticks in a
        // row, so four bad ticks broken by a 0 never warn, and exactly 5 % never counts.
        QTest::newRow("clean") << QVector<int>{0, 0, 1, 0, 0, 0, 0} << false << false;
        QTest::newRow("5 % is not heard") << QVector<int>{5, 5, 5, 5, 5, 5} << false << false;
        QTest::newRow("4 s of loss") << QVector<int>{10, 10, 10, 10, 0, 10, 10, 10, 10} << false << false;
        QTest::newRow("5 s of loss") << QVector<int>{10, 10, 10, 10, 12} << true << true;
        // Five good ticks after the warning emit an empty notice, which clears it.
        QTest::newRow("then good again") << QVector<int>{10, 10, 10, 10, 12, 0, 0, 0, 0, 0} << true << false;
    }
    void badLineIsTold()
    {
        QFETCH(QVector<int>, loss);
        QFETCH(bool, warned);
        QFETCH(bool, stillShown);
        Rig p;
        p.startRegistered();
        auto s = p.connectedCall();
        QStringList notices;
        QObject::connect(p.phone.get(), &Phone::noticeChanged, [&notices](const QString& t) { notices << t; });
        for (int percent : loss) {
            // The line figures are set on the session before each tick, which reads them.
            s->line.known = true;
            s->line.lossPercent = float(percent);
            p.phone->tick();
        }
        // The first notice is the warning, and the last is empty once the warning has been
        // cleared.
        QCOMPARE(!notices.isEmpty() && notices.first().startsWith("The line is bad"), warned);
        QCOMPARE(!notices.isEmpty() && !notices.last().isEmpty(), stillShown);
    }

    // A call that rang unanswered and ended from the caller's side is a missed
    // call; one the person declined, or answered, is not.
    void missedCalls_data()
    {
        // what picks how the ringing call ends: the caller gives up, the person declines it here,
        // or it connects first.
        QTest::addColumn<int>("what");  // 0: caller gave up, 1: declined, 2: answered
        QTest::addColumn<bool>("missed");
        QTest::newRow("caller gave up") << 0 << true;
        QTest::newRow("declined") << 1 << false;
        QTest::newRow("answered") << 2 << false;
    }
    void missedCalls()
    {
        QFETCH(int, what);
        QFETCH(bool, missed);
        Rig p;
        p.startRegistered();
        QSignalSpy spy(p.phone.get(), &Phone::missedCall);
        auto s = p.engine.raiseIncoming();
        s->callerName = "Alice";
        s->callerUri = "sip:5550123@sip.test.invalid";
        p.engine.deliver();
        // Declining uses End call while the call rings; answering is stood in for by a Connected
        // event.
        if (what == 1)
            p.phone->endCallButton();
        if (what == 2)
            p.engine.raiseSession(s, SessionState::Connected);
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        // Only a call the caller gave up on is reported as missed, and only once.
        QCOMPARE(spy.size(), missed ? 1 : 0);
        if (missed)
            QCOMPARE(spy.first().at(1).toString(), QStringLiteral("sip:5550123@sip.test.invalid"));
    }

    // Clear while a call rings empties the number box and leaves "Incoming"; the
    // green button then answers, and dials nothing.
    void clearWhileRingingThenAnswer()
    {
        Rig p;
        p.startRegistered();
        p.phone->setNumber("555");
        auto s = p.engine.raiseIncoming();
        p.engine.deliver();
        // Clear empties the number but keeps the Incoming status.
        p.phone->clearNumber();
        QCOMPARE(p.phone->number(), QString());
        QCOMPARE(p.phone->status(), status::Incoming);
        p.phone->callButton();
        QCOMPARE(s->answered, 1);
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        // The green button answers, so no dialling starts.
        QVERIFY(!p.phone->dialling());
    }

    // An incoming call takes the place of a call being placed; the window then
    // shows only the new one, so the one it replaced ends at once.
    void callReplacedByAnIncomingOneIsEnded_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<rtc::TerminateReason>("reason");
        // A call being placed, before or after the far end rings, is ended Normal when an incoming
        // call arrives.
        QTest::newRow("outgoing, placing") << true << SessionState::Idle << rtc::TerminateReason::Normal;
        QTest::newRow("outgoing, ringing at the far end")
            << true << SessionState::InProgress << rtc::TerminateReason::Normal;
    }
    void callReplacedByAnIncomingOneIsEnded()
    {
        QFETCH(bool, outgoing);
        QFETCH(SessionState, state);
        QFETCH(rtc::TerminateReason, reason);
        Rig p;
        p.startRegistered();
        std::shared_ptr<fake::FakeSession> first = outgoing ? p.call("0044201234567") : p.engine.raiseIncoming();
        // raiseSession is skipped when the session is already in the wanted state.
        if (state != first->state)
            p.engine.raiseSession(first, state);
        auto second = p.engine.raiseIncoming();
        p.engine.deliver();
        // Only the replaced call is terminated; the new incoming one is untouched.
        QCOMPARE(first->terminations, QVector<rtc::TerminateReason>{reason});
        QVERIFY(second->terminations.isEmpty());
        QCOMPARE(p.phone->status(), status::Incoming);

        // The replaced call's own end and late news leave the new one alone.
        p.engine.raiseSession(first, SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Incoming);
        // The green button answers the new call, never the replaced one.
        p.phone->callButton();
        QCOMPARE(second->answered, 1);
        QCOMPARE(first->answered, 0);
        p.engine.raiseSession(second, SessionState::Connected);
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Connected);
        p.phone->endCallButton();
        // End call then acts on the second session.
        QCOMPARE(second->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
    }

    // A call the phone no longer holds that still moves on (the far end answered
    // just as it was cancelled) is ended again, and the window stays as it was.
    void replacedCallThatConnectsAfterAllIsEnded()
    {
        Rig p;
        p.startRegistered();
        auto outgoing = p.call("0044201234567");
        p.engine.raiseSession(outgoing, SessionState::InProgress);
        auto incoming = p.engine.raiseIncoming();
        p.engine.deliver();
        QCOMPARE(outgoing->terminations.size(), 1);
        // Connected news for a call the phone no longer holds makes it end that call a second
        // time.
        p.engine.raiseSession(outgoing, SessionState::Connected);
        p.engine.deliver();
        QCOMPARE(outgoing->terminations,
                 (QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal, rtc::TerminateReason::Normal}));
        QCOMPARE(p.phone->status(), status::Incoming);
        // The timer stays stopped and the incoming call goes on ringing untouched.
        QVERIFY(!p.phone->callTimerActive());
        QVERIFY(incoming->terminations.isEmpty());
    }

    void rejectingARingingCallWhilePlacingOne()
    {
        Rig p;
        p.startRegistered();
        auto outgoing = p.call("0044201234567");
        p.engine.raiseSession(outgoing, SessionState::InProgress);
        auto incoming = p.engine.raiseIncoming();
        p.engine.deliver();
        QCOMPARE(p.phone->status(), status::Incoming);
        QCOMPARE(outgoing->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
        // End call with a call ringing rejects it and stops the ring.
        p.phone->endCallButton();
        QCOMPARE(incoming->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Reject});
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));
        // The replaced outgoing call is logged with zero duration.
        QCOMPARE(p.historyLines(), QStringList{"0044201234567--Duration: 0:0:0"});
    }

    void creditSplitAtConnection_data()
    {
        QTest::addColumn<QString>("credit");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        // Credit text is whole seconds: 5400 is 1 h 30 min. Text that is not a number, or too
        // large for 16 bits, gives zero.
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("5400") << "5400" << 1 << 30 << 0;
        QTest::newRow("3723") << "3723" << 1 << 2 << 3;
        QTest::newRow("not a number") << "abc" << 0 << 0 << 0;
        QTest::newRow("too large") << "40000" << 0 << 0 << 0;
    }

    void creditSplitAtConnection()
    {
        QFETCH(QString, credit);
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        Rig p;
        p.startRegistered();
        // The credit is split into hours, minutes and seconds when the call connects.
        p.phone->setCredit(credit);
        p.connectedCall();
        QCOMPARE(int(p.phone->credit().timehr1), h);
        QCOMPARE(int(p.phone->credit().timemin1), m);
        QCOMPARE(int(p.phone->credit().timesec), s);
    }

    void keypadDuringACallSendsDtmfAndAppends()
    {
        Rig p;
        p.startRegistered();
        p.connectedCall("555");
        p.tones.played.clear();
        for (const QChar key : QStringLiteral("123456789*0#"))
            p.phone->keypad(key);
        // Digits map to their own DTMF codes, * to 10 and # to 11.
        QCOMPARE(p.engine.dtmfSent, (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11}));
        // During a call no key tone plays.
        QVERIFY(p.tones.played.isEmpty());
        // Each key is still appended to the number, so the logged number includes the keys sent.
        QCOMPARE(p.phone->number(), QStringLiteral("555123456789*0#"));
        p.phone->endCallButton();
        QCOMPARE(p.historyLines().first(), QStringLiteral("555123456789*0#--Duration: 0:0:0"));
    }

    void keypadWhileIdlePlaysTones()
    {
        Rig p;
        p.startRegistered();
        p.phone->setNumber("555");
        // While idle, a key plays its tone and is appended, and no DTMF is sent.
        p.phone->keypad('#');
        QCOMPARE(p.phone->number(), QStringLiteral("555#"));
        QCOMPARE(p.tones.played, QStringList{":/tones/TONEPND.WAV"});
        QVERIFY(p.engine.dtmfSent.isEmpty());
    }

    // The tones keep their pace on a timer: the window goes on handling events
    // while a long number is dialled.
    void diallingKeepsPaceWithoutFreezing()
    {
        // A 100 ms gap between tones; the 95 ms bound below allows for timer jitter.
        Rig p(100);
        p.startRegistered();
        QVector<qint64> toneTimes;
        QElapsedTimer clock;
        clock.start();
        p.tones.onPlay = [&] { toneTimes.append(clock.elapsed()); };
        int ticks = 0;
        QTimer other;
        QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
        // A 20 ms timer counts event-loop turns. More than 13 firings, one per tone, show the loop
        // was not blocked while dialling.
        other.start(20);
        p.phone->setNumber("0044201234567");
        p.phone->callButton();
        QVERIFY(p.phone->dialling());
        // callButton returns while dialling is still going on, before any session exists.
        QVERIFY(p.engine.sessions.isEmpty());
        QVERIFY(p.dialled());
        QCOMPARE(toneTimes.size(), 13);
        for (int i = 1; i < toneTimes.size(); ++i)
            QVERIFY2(toneTimes[i] - toneTimes[i - 1] >= 95,
                     qPrintable(QString::number(toneTimes[i] - toneTimes[i - 1])));
        QVERIFY2(ticks > 13, qPrintable(QString::number(ticks)));  // events ran throughout
        // The session is created once, only after the last tone.
        QCOMPARE(p.engine.sessionsCreated.size(), 1);
        // The first and last tone files follow the number's first and last characters, 0 and 7.
        QCOMPARE(p.tones.played.first(), QStringLiteral(":/tones/TONE0.WAV"));
        QCOMPARE(p.tones.played.last(), QStringLiteral(":/tones/TONE7.WAV"));
    }

    // The number dialled is the one in the box when dialling began; the keypad
    // waits, and End call stops the dialling before any call exists.
    void inputWhileDialling()
    {
        Rig p(50);
        p.startRegistered();
        p.phone->setNumber("1234567890");
        p.phone->callButton();
        QVERIFY(p.phone->dialling());
        QVERIFY(p.inCallLayout());
        // A key pressed while dialling changes neither the number nor the tone count: ten tones
        // for ten digits.
        p.phone->keypad('4');
        QVERIFY(p.dialled());
        QCOMPARE(p.phone->number(), QStringLiteral("1234567890"));
        QCOMPARE(p.tones.played.size(), 10);
        QCOMPARE(p.engine.sessions.last()->participants, QStringList{"sip:1234567890@" + kServer + "|Any Name"});

        Rig q(50);
        q.startRegistered();
        q.phone->setNumber("0044201234567");
        q.phone->callButton();
        QVERIFY(q.phone->dialling());
        // End call during dialling stops it, leaving no session and no history line.
        q.phone->endCallButton();
        QVERIFY(!q.phone->dialling());
        QVERIFY(q.idleLayout());
        // The 200 ms wait gives any leftover tone timer time to fire before the checks.
        QTest::qWait(200);
        QVERIFY(q.engine.sessionsCreated.isEmpty());
        QVERIFY(q.historyLines().isEmpty());
    }

    void clearAndDeleteLast()
    {
        Rig p;
        p.startRegistered();
        p.phone->setNumber("12");
        // Deleting past empty does nothing.
        p.phone->deleteLastDigit();
        QCOMPARE(p.phone->number(), QStringLiteral("1"));
        p.phone->deleteLastDigit();
        p.phone->deleteLastDigit();
        QCOMPARE(p.phone->number(), QString());
        // Neither delete nor clear plays a tone.
        QVERIFY(p.tones.played.isEmpty());
        p.phone->setNumber("999");
        p.phone->clearNumber();
        QCOMPARE(p.phone->number(), QString());
        // Clear shows Ready To Call... with no space before the dots, unlike the registration
        // status text.
        QCOMPARE(p.phone->status(), QStringLiteral("Ready To Call..."));
    }

    void theNumberWrittenDuringACallIsLogged()
    {
        Rig p;
        p.startRegistered();
        auto s = p.connectedCall("111");
        // The logged number is the box's text when the call ends, not the number dialled.
        p.phone->setNumber("5550100");  // what the recent-calls dialog does on a double-click
        QCOMPARE(p.phone->number(), QStringLiteral("5550100"));
        p.phone->endCallButton();
        QCOMPARE(p.historyLines().first(), QStringLiteral("5550100--Duration: 0:0:0"));
    }

    void historyThatCannotBeWrittenIsToldOnceAndTheCallStillEnds()
    {
        Rig p;
        // The history is pointed at a file made beforehand, and the test expects saving to it to
        // fail.
        QFile blocker(p.dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        p.history = RecentCallFile(p.dir.filePath("blocked"));
        p.startRegistered();
        for (int i = 0; i < 2; ++i) {
            auto s = p.connectedCall("123");
            p.phone->endCallButton();
            QCOMPARE(s->terminations.size(), 1);
            // The notice waits until the call is let go, not at End call.
            if (i == 0)
                QVERIFY(p.notifier.notices.isEmpty());  // told once the call is let go
            p.engine.raiseSession(s, SessionState::Disconnected);
            p.engine.deliver();
            // A short wait lets any queued notice be posted before the next call.
            QTest::qWait(10);
        }
        // Across two failed saves the notice is shown only once.
        QCOMPARE(p.notifier.notices.size(), 1);
        QVERIFY(p.notifier.texts().first().startsWith("The call history cannot be saved"));
    }

    // ---- keys, tones and DTMF --------------------------------------------------------
    void playKeyTone_data()
    {
        QTest::addColumn<int>("state");  // the call state the phone is brought to
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QVector<int>>("dtmf");
        QTest::addColumn<QStringList>("played");
        const int connected = int(SessionState::Connected);
        // Connected: known names send DTMF and play nothing, and tone0.wav in lower case is not
        // known, so it sends nothing. Before connection the tone plays from the resource file
        // under an upper-case name, and no DTMF goes.
        QTest::newRow("connected 0") << connected << "Tone0.wav" << QVector<int>{0} << QStringList{};
        QTest::newRow("connected star") << connected << "Tonestar.wav" << QVector<int>{10} << QStringList{};
        QTest::newRow("connected pound") << connected << "Tonepnd.wav" << QVector<int>{11} << QStringList{};
        QTest::newRow("connected unknown") << connected << "tone0.wav" << QVector<int>{} << QStringList{};
        QTest::newRow("in progress") << int(SessionState::InProgress) << "Tone5.wav" << QVector<int>{}
                                     << QStringList{":/tones/TONE5.WAV"};
        QTest::newRow("incoming") << int(SessionState::Incoming) << "Tonestar.wav" << QVector<int>{}
                                  << QStringList{":/tones/TONESTAR.WAV"};
    }
    void playKeyTone()
    {
        QFETCH(int, state);
        QFETCH(QString, tone);
        QFETCH(QVector<int>, dtmf);
        QFETCH(QStringList, played);
        Rig p;
        p.startRegistered();
        if (state == int(SessionState::Incoming)) {
            p.engine.raiseIncoming();
            p.engine.deliver();
        } else {
            // An empty number still places a session, which is then brought to the wanted state.
            auto s = p.call("");
            p.engine.raiseSession(s, static_cast<SessionState>(state));
            p.engine.deliver();
        }
        p.tones.played.clear();
        p.phone->PlayKeyTone(tone);
        QCOMPARE(p.engine.dtmfSent, dtmf);
        QCOMPARE(p.tones.played, played);
    }

    // The number box's key filter, key by key, before the box takes the key.
    void numberKeyTyped_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("tones");
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("dials");
        // taken means the filter consumed the key. It consumes refused keys, and Enter on a
        // 10-character number, which dials it. Digits and star play a tone but are left for the
        // box to insert; backspace, tab and Enter on nine characters pass silently.
        QTest::newRow("digit") << "" << QChar('5') << false << 1 << 0 << false;
        QTest::newRow("star") << "1" << QChar('*') << false << 1 << 0 << false;
        QTest::newRow("letter") << "1" << QChar('a') << true << 0 << 1 << false;
        QTest::newRow("plus") << "" << QChar('+') << true << 0 << 1 << false;
        QTest::newRow("escape") << "" << QChar(27) << true << 0 << 1 << false;
        QTest::newRow("backspace") << "12" << QChar(8) << false << 0 << 0 << false;
        QTest::newRow("tab") << "12" << QChar('\t') << false << 0 << 0 << false;
        QTest::newRow("enter at nine") << "123456789" << QChar('\r') << false << 0 << 0 << false;
        QTest::newRow("enter at ten") << "1234567890" << QChar('\r') << true << 10 << 0 << true;
    }
    void numberKeyTyped()
    {
        QFETCH(QString, number);
        QFETCH(QChar, key);
        QFETCH(bool, taken);
        QFETCH(int, tones);
        QFETCH(int, refused);
        QFETCH(bool, dials);
        Rig p;
        p.startRegistered();
        p.phone->setNumber(number);
        QCOMPARE(p.phone->numberKeyTyped(key), taken);
        // dialled waits for any dialling to finish so the tone count is complete.
        QVERIFY(p.dialled());
        QCOMPARE(p.tones.played.size(), tones);
        QCOMPARE(p.notifier.texts(), QStringList(refused, "Numbers 0 to 9 only, please!"));
        QCOMPARE(p.engine.sessionsCreated.size(), dials ? 1 : 0);
        // The number is unchanged, because the box, not the filter, inserts the keys.
        QCOMPARE(p.phone->number(), number);  // the box inserts what was not taken
    }

    void tickShowsTheCredit()
    {
        Rig p;
        p.startRegistered();
        p.phone->setCredit("3723");
        p.connectedCall();
        p.phone->tick();
        // 3723 s is 01:02:03; one tick shows 01:02:02 and a duration of one second.
        QCOMPARE(p.creditCaption, QStringLiteral("Credit Time 01:02:02"));
        QCOMPARE(p.phone->duration(), (CallDuration{0, 0, 1}));
    }

    void answerAndDeclineOnlyWhileRinging()
    {
        Rig p;
        p.startRegistered();
        // With nothing ringing, answer and decline do nothing.
        p.phone->answerCall();
        p.phone->declineCall();
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        QVERIFY(p.historyLines().isEmpty());
        auto s = p.engine.raiseIncoming();
        p.engine.deliver();
        p.phone->declineCall();
        QCOMPARE(s->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Reject});
        // The Disconnected and the next incoming call are delivered together, and answer then acts
        // on the new call.
        p.engine.raiseSession(s, SessionState::Disconnected);
        auto t = p.engine.raiseIncoming();
        p.engine.deliver();
        p.phone->answerCall();
        QCOMPARE(t->answered, 1);
    }
};

QTEST_MAIN(TestPhone)
#include "tst_phone.moc"
