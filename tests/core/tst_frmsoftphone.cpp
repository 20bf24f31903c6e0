/*
 * Checks the main window, frmSoftphone, with its outside services supplied by the Phone helper,
 * whose PhoneKit base records what the window asks of the engine, tone player, notifier, dialogs,
 * settings and history. Tests click buttons found by object name, type keys through userinput and
 * raise registration and session events, then check recorded calls, status text, enabled controls
 * and history lines. The usual order is startUp with a login outcome, a Registered event, then
 * calls; a session appears only after the number's tones have played on a timer, so tests wait on
 * dialled(). Each test builds its own Phone.
 */
#include "AccountSettings.h"
#include "CallStatus.h"
#include "PhoneKit.h"
#include "ImageButton.h"
#include "RecentCallFile.h"
#include "UserInput.h"
#include "frmSoftphone.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using rtc::RegistrationState;
using rtc::SessionState;

namespace {

// The host that every profile URI and dialled participant is expected to carry.
const QString kServer = QStringLiteral("sip.test.invalid");

// The main window with every outside service faked.
struct Phone : fake::PhoneKit {
    // Made after the services are set up, since they go into its constructor.
    std::unique_ptr<frmSoftphone> w;

    // The gap between dial tones in milliseconds; zero lets most tests finish dialling quickly,
    // while the pacing tests pass 50 or 100.
    explicit Phone(int dialToneGapMs = 0)
    {
        PhoneServices s = services(kServer);
        s.dialToneGapMs = dialToneGapMs;
        // dialogsAndWebPage checks that the banner opens this page.
        s.webPage = QStringLiteral("https://example.invalid/");
        w = std::make_unique<frmSoftphone>(std::move(s));
    }

    // The login outcome is set before startUp, which shows the login dialog; the Registered event
    // afterwards is what lets calls through.
    void startRegistered(const QString& account = "1001", const QString& password = "pw")
    {
        userLogsIn(account, password);
        QVERIFY(w->startUp());
        engine.raiseRegistration(RegistrationState::Registered);
    }

    // Looks up a button by object name, such as Picture6 for Call and Picture8 for End call.
    ImageButton* b(const char* name) const { return w->button(QString::fromLatin1(name)); }

    // Dials and waits until the number's tones have sounded and the call is placed.
    std::shared_ptr<fake::FakeSession> call(const QString& number)
    {
        w->setNumber(number);
        b("Picture6")->click();
        dialled();
        return engine.sessions.isEmpty() ? nullptr : engine.sessions.last();
    }
    bool dialled() const
    {
        // True once dialling has stopped, false after 10 seconds without that; true at once if
        // dialling never began.
        return QTest::qWaitFor([this] { return !w->dialling(); }, 10000);
    }

    // Raises InProgress before Connected, the order in which the engine reports an outgoing call.
    std::shared_ptr<fake::FakeSession> connectedCall(const QString& number = "0044201234567")
    {
        auto s = call(number);
        engine.raiseSession(s, SessionState::InProgress);
        engine.raiseSession(s, SessionState::Connected);
        return s;
    }

    // Idle: Call, Clear, delete-last, tuning and the number box usable, End call not, and the call
    // timer stopped.
    bool idleLayout() const
    {
        return b("Picture6")->isEnabled() && b("Picture16")->isEnabled() && b("Picture17")->isEnabled()
            && b("Picture13")->isEnabled() && w->cmbPhoneNo1()->isEnabled() && !b("Picture8")->isEnabled()
            && !w->callTimerActive();
    }
    // In a call or while dialling: Call, Clear, delete-last and the number box disabled, End call
    // and tuning usable; the timer is left out, so this also fits a call not yet connected.
    bool inCallLayout() const
    {
        return !b("Picture6")->isEnabled() && !b("Picture16")->isEnabled() && !b("Picture17")->isEnabled()
            && b("Picture13")->isEnabled() && !w->cmbPhoneNo1()->isEnabled() && b("Picture8")->isEnabled();
    }
    // Reads the history file back, one entry per call ended with End call.
    QStringList historyLines() { return history.ReadRecentCalls(); }
};

}  // namespace

class TestFrmSoftphone : public QObject {
    Q_OBJECT
private slots:
    // ---- start-up and exit ----------------------------------------------------
    void startUpWithLogin()
    {
        Phone p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        QCOMPARE(p.dialogs.loginsShown, 1);
        // Until a registration event arrives the status stays at not logged in.
        QCOMPARE(p.w->statusText(), status::NotLoggedIn);
        QCOMPARE(p.w->regState(), regstate::NotRegistered);
        QCOMPARE(p.w->size(), QSize(297, 436));
        QVERIFY(p.idleLayout());
        QVERIFY(p.engine.initialized);
        // The set-up values handed to the engine are compared as plain numbers.
        QCOMPARE(p.engine.eventFilter, 39);
        QCOMPARE(p.engine.listenMode, 2);
        QCOMPARE(p.engine.mediaTypes, 3);
        QVERIFY(p.engine.mediaPersistent);
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        // The profile carries the password from the login and the URI built from account and
        // server.
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"pw\" uri=\"sip:1001@" + kServer + "\""));
        QCOMPARE(p.engine.enableFlags, QVector<int>{7});
        // The server comes from the services, not from settings.
        QCOMPARE(p.w->strSIPIP, kServer);
    }

    void startUpShowsLoginEvenWithSavedAccount()
    {
        Phone p;
        account::write(p.settings, account::Account, "2002");
        account::write(p.settings, account::Password, "saved");
        p.dialogs.loginScript = [] { return LoginOutcome::Dismissed; };  // closed by the window system
        QVERIFY(p.w->startUp());
        QCOMPARE(p.dialogs.loginsShown, 1);
        // The saved account and password reach the profile, with an empty name.
        QVERIFY(p.engine.profilesCreated.first().contains("account=\"2002\" name=\"\" password=\"saved\""));
    }

    void emptyPasswordRegistersWithTheAccountNumber()
    {
        Phone p;
        // An account saved without a password registers with the account number as its password.
        account::write(p.settings, account::Account, "3003");
        QVERIFY(p.w->startUp());
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"3003\""));
    }

    void savedServerDoesNotReachTheProfile()
    {
        Phone p;
        account::write(p.settings, account::Account, "1001");
        // A server saved in settings is ignored; only the one from the services reaches the
        // profile.
        account::write(p.settings, account::Sip, "evil.example");
        QVERIFY(p.w->startUp());
        QVERIFY(!p.engine.profilesCreated.first().contains("evil"));
    }

    void exitInLoginEndsTheProgram()
    {
        Phone p;
        // Choosing Exit in the login dialog makes startUp return false before any client or
        // profile is made.
        p.dialogs.loginScript = [] { return LoginOutcome::Exited; };
        QVERIFY(!p.w->startUp());
        QVERIFY(p.w->closedByLogin());
        QCOMPARE(p.engine.clientsMade, 0);
        QVERIFY(p.engine.profilesCreated.isEmpty());
    }

    void failingClientSetUpStopsSilently_data()
    {
        // An empty op means the engine refuses to make a client; otherwise the named engine
        // operation fails.
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("profiles");
        QTest::newRow("no client") << "" << 0;
        QTest::newRow("Initialize") << "Initialize" << 0;
        QTest::newRow("put_EventFilter") << "put_EventFilter" << 0;
        // The profile is recorded as created although CreateProfile then fails; nothing after it
        // runs.
        QTest::newRow("CreateProfile") << "CreateProfile" << 1;
    }
    void failingClientSetUpStopsSilently()
    {
        QFETCH(QString, op);
        QFETCH(int, profiles);
        Phone p;
        if (op.isEmpty())
            p.engine.refuseClient = true;
        else
            p.engine.failing.insert(op);
        p.userLogsIn("1001", "pw");
        // startUp still returns true: the program keeps running without registration.
        QVERIFY(p.w->startUp());
        QCOMPARE(p.engine.profilesCreated.size(), profiles);
        QVERIFY(p.engine.enableFlags.isEmpty());
        QCOMPARE(p.w->statusText(), status::NotLoggedIn);
        // No notice at start-up; the failure shows only when the user tries to call.
        QVERIFY(p.notifier.notices.isEmpty());
        p.call("123");
        QCOMPARE(p.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
    }

    void exitSequence_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("erased");
        // Only the exact value "no" erases the account; "No" and an empty value keep it.
        QTest::newRow("no erases") << "no" << true;
        QTest::newRow("yes keeps") << "yes" << false;
        QTest::newRow("No keeps") << "No" << false;
        QTest::newRow("empty keeps") << "" << false;
    }
    void exitSequence()
    {
        QFETCH(QString, save);
        QFETCH(bool, erased);
        Phone p;
        p.startRegistered();
        account::write(p.settings, account::Save, save);
        account::write(p.settings, account::Sip, "");  // empty: never erased
        p.w->show();
        // Picture40 is the close button.
        p.b("Picture40")->click();
        QVERIFY(!p.w->isVisible());
        QCOMPARE(p.settings.has(account::Account), !erased);
        QCOMPARE(p.settings.has(account::Password), !erased);
        QVERIFY(p.settings.has(account::Sip));
        QVERIFY(p.settings.has(account::Save));
        // The settings record the erasures in this order, password first, and touch nothing else.
        const QStringList expectedErased = erased ? QStringList{account::Password, account::Account} : QStringList{};
        QCOMPARE(p.settings.erased, expectedErased);
    }

    void exitTerminatesAnActiveCall_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("terminated");
        // A connected or in-progress call is ended at exit; a disconnected one is left alone.
        QTest::newRow("connected") << int(SessionState::Connected) << true;
        QTest::newRow("in progress") << int(SessionState::InProgress) << true;
        QTest::newRow("disconnected") << int(SessionState::Disconnected) << false;
    }
    void exitTerminatesAnActiveCall()
    {
        QFETCH(int, state);
        QFETCH(bool, terminated);
        Phone p;
        p.startRegistered();
        auto s = p.call("0044201234567");
        p.engine.raiseSession(s, static_cast<SessionState>(state));
        p.b("Picture40")->click();
        QCOMPARE(s->terminations.size(), terminated ? 1 : 0);
        // Exit ends it with the Shutdown reason, not Normal.
        if (terminated)
            QCOMPARE(s->terminations.first(), rtc::TerminateReason::Shutdown);
    }

    void windowSystemCloseRunsTheExitSequence()
    {
        Phone p;
        p.startRegistered();
        account::write(p.settings, account::Save, "no");
        p.w->show();
        // Closing through the window system runs the same exit steps as Picture40, so "no" erases
        // the account here too.
        p.w->close();
        QVERIFY(!p.w->isVisible());
        QVERIFY(!p.settings.has(account::Account));
    }

    // ---- registration ------------------------------------------------------------
    void registrationStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("regState");
        QTest::addColumn<QString>("status");
        // The engine's numeric states; 4 and 5 leave the registered state and status as they were.
        QTest::newRow("0") << 0 << "NOTREGISTERED" << "Not Registered";
        QTest::newRow("1") << 1 << "REGISTERING" << "Registering";
        QTest::newRow("2") << 2 << "REGISTERED" << "Ready To Call ...";
        QTest::newRow("3") << 3 << "REJECTED" << "Rejected";
        QTest::newRow("4 keeps") << 4 << "REGISTERED" << "Ready To Call ...";
        QTest::newRow("5 keeps") << 5 << "REGISTERED" << "Ready To Call ...";
        QTest::newRow("6") << 6 << "LOGGEDOFF" << "Logged Off.";
    }
    void registrationStates()
    {
        QFETCH(int, state);
        QFETCH(QString, regState);
        QFETCH(QString, status);
        Phone p;
        p.startRegistered();
        p.engine.raiseRegistration(static_cast<RegistrationState>(state));
        QCOMPARE(p.w->regState(), regState);
        QCOMPARE(p.w->statusText(), status);
        p.call("555");
        // Only the registered state lets a call through to the engine.
        QCOMPARE(p.engine.sessionsCreated.size(), regState == "REGISTERED" ? 1 : 0);
    }

    void reloginCreatesASecondProfile()
    {
        Phone p;
        p.startRegistered("1001", "pw");
        p.userLogsIn("2002", "other");
        // Logging in again from the menu reuses the one client, creates a second profile for the
        // new account and enables it with the same flags.
        p.w->mnuLoginAs()->trigger();
        QCOMPARE(p.engine.clientsMade, 1);
        QCOMPARE(p.engine.profilesCreated.size(), 2);
        QVERIFY(p.engine.profilesCreated.last().contains("name=\"2002\""));
        QCOMPARE(p.engine.enableFlags, (QVector<int>{7, 7}));
    }

    void loginButtonDoesNotReRegister()
    {
        Phone p;
        p.startRegistered("1001", "pw");
        p.userLogsIn("2002", "other");
        // Picture2 shows the login dialog and saves the account, but creates no profile.
        p.b("Picture2")->click();
        QCOMPARE(p.dialogs.loginsShown, 2);
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        // The account typed in that dialog is stored under this key and section.
        QCOMPARE(p.settings.get("Account", "Parameters", "Validation", ""), QStringLiteral("2002"));
    }

    // ---- placing calls ------------------------------------------------------------
    void placedCall_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<int>("flags");
        // One tone sounds per character dialled.
        QTest::addColumn<int>("tones");
        // Ten digits are placed with type 0, no profile and flags 0; every other length here, keys
        // and empty included, gets type 1, the profile and flags 1.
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
        Phone p;
        p.startRegistered();
        auto s = p.call(number);
        QCOMPARE(p.engine.sessionsCreated.size(), 1);
        const fake::CreatedSession created = p.engine.sessionsCreated.first();
        QCOMPARE(int(created.type), type);
        QCOMPARE(created.withProfile, withProfile);
        QCOMPARE(created.flags, flags);
        // No local URI is given.
        QVERIFY(created.localUri.isEmpty());
        // The participant is the number at the server, with the fixed display name Any Name.
        QCOMPARE(s->participants, QStringList{"sip:" + number + "@" + kServer + "|Any Name"});
        QCOMPARE(p.tones.played.size(), tones);
        QVERIFY(p.inCallLayout());
        QCOMPARE(p.w->statusText(), status::ReadyToCall);  // the engine's events move it on
    }

    void lettersInTheNumberAreReportedAndDialled()
    {
        Phone p;
        p.startRegistered();
        // The letter is reported but does not stop the call: three tones for the three digits, and
        // "12a3" goes out as it is.
        auto s = p.call("12a3");
        QCOMPARE(p.notifier.texts(), QStringList{"Numbers 0 to 9 only, please!"});
        QCOMPARE(p.notifier.notices.first().caption, QStringLiteral("Input Error"));
        QCOMPARE(p.notifier.notices.first().icon, NoticeIcon::Warning);
        QCOMPARE(p.tones.played, (QStringList{":/tones/TONE1.WAV", ":/tones/TONE2.WAV", ":/tones/TONE3.WAV"}));
        QCOMPARE(s->participants, QStringList{"sip:12a3@" + kServer + "|Any Name"});
    }

    void notRegisteredRefusesEverything()
    {
        Phone p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        // Registering is not enough: the notice has the caption Softphone, no tone plays and the
        // layout stays idle.
        p.engine.raiseRegistration(RegistrationState::Registering);
        p.call("0044201234567");
        QCOMPARE(p.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
        QCOMPARE(p.notifier.notices.first().caption, QStringLiteral("Softphone"));
        QVERIFY(p.tones.played.isEmpty());
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        QVERIFY(p.idleLayout());
    }

    void failedSessionCreationReportsTheCode()
    {
        Phone p;
        p.startRegistered();
        // The engine's CreateSession call fails.
        p.engine.failing.insert("CreateSession");
        p.call("123");
        // No session to add the participant to: that failure is the last word.
        QCOMPARE(p.w->statusText(), QStringLiteral("Error:  -2147467261"));
        // The window stays in the in-call layout, so End call can still be used.
        QVERIFY(p.inCallLayout());
        // End call with no session: history written, failures described, ring stopped.
        p.b("Picture8")->click();
        QCOMPARE(p.historyLines().size(), 1);
        QVERIFY(p.w->statusText().startsWith(status::ErrorPrefix));
        // After End call the status still starts with the error prefix but no longer shows the
        // numeric code.
        QVERIFY(!p.w->statusText().contains("-2147"));
        // End call stops ringing once, even with no session.
        QCOMPARE(p.engine.ringCalls, QVector<bool>{false});
    }

    void failedParticipantReportsNegativeCode()
    {
        Phone p;
        p.startRegistered();
        // Adding the participant fails after the session was made, and that code is shown in the
        // status.
        p.engine.failing.insert("AddParticipant");
        p.call("123");
        QCOMPARE(p.w->statusText(), QStringLiteral("Error:  -2147467259"));
    }

    // ---- call states ------------------------------------------------------------
    void outgoingCallLifecycle()
    {
        Phone p;
        p.startRegistered();
        auto s = p.call("0044201234567");
        p.engine.raiseSession(s, SessionState::InProgress);
        QCOMPARE(p.w->statusText(), status::InProgress);
        p.engine.raiseSession(s, SessionState::Connected);
        QCOMPARE(p.w->statusText(), status::Connected);
        QVERIFY(p.w->callTimerActive());
        QVERIFY(p.inCallLayout());
        // 125 ticks are 125 seconds, 2 minutes 5 seconds, written as 0:2:5 in the history.
        for (int i = 0; i < 125; ++i)
            p.w->tick();
        p.b("Picture8")->click();
        // End call terminates with Normal and writes the history line at once.
        QCOMPARE(s->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
        QCOMPARE(p.historyLines(), QStringList{"0044201234567--Duration: 0:2:5"});
        QVERIFY(p.w->callTimerActive());  // until the engine reports the end
        p.engine.raiseSession(s, SessionState::Disconnected);
        QCOMPARE(p.w->statusText(), status::Disconnected);
        // Both captions are reset to a single space.
        QCOMPARE(p.w->timeMsg()->text(), QStringLiteral(" "));
        QCOMPARE(p.w->lblBalance()->text(), QStringLiteral(" "));
        QVERIFY(p.idleLayout());
        // The next call counts from zero again.
        auto second = p.connectedCall("123");
        QCOMPARE(p.w->intConnectedSeconds, 0);
        QCOMPARE(p.w->timemin, 0);
        QCOMPARE(p.w->timehr, 0);
    }

    void incomingCallAnsweredAndEndedByPeer()
    {
        Phone p;
        p.startRegistered();
        // An incoming call rings and sets the status to Incoming.
        auto s = p.engine.raiseIncoming();
        QCOMPARE(p.w->statusText(), status::Incoming);
        QCOMPARE(p.engine.ringCalls, QVector<bool>{true});
        QVERIFY(p.idleLayout());  // ringing does not change the layout
        // Call answers the ringing session instead of creating a new one.
        p.b("Picture6")->click();
        QCOMPARE(s->answered, 1);
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        p.engine.raiseSession(s, SessionState::Answering);
        QCOMPARE(p.w->statusText(), status::Answering);
        // Ringing stops when the engine reports Answering.
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));
        p.engine.raiseSession(s, SessionState::Connected);
        QVERIFY(p.inCallLayout());
        p.engine.raiseSession(s, SessionState::Disconnected);
        QVERIFY(p.idleLayout());
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));  // not stopped twice
        QVERIFY(p.historyLines().isEmpty());  // ended by the other side
    }

    void unansweredIncomingCallStopsRinging()
    {
        Phone p;
        p.startRegistered();
        auto s = p.engine.raiseIncoming();
        // A ringing call the peer gives up stops the ringing and returns to idle.
        p.engine.raiseSession(s, SessionState::Disconnected);
        QCOMPARE(p.w->statusText(), status::Disconnected);
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));
        QVERIFY(p.idleLayout());
    }

    void incomingDuringConnectedCallIsLeftAlone()
    {
        Phone p;
        p.startRegistered();
        auto first = p.connectedCall();
        auto second = p.engine.raiseIncoming();
        QCOMPARE(p.w->statusText(), status::Connected);
        // A second call during a connected one does not ring, is not answered and is not ended.
        QVERIFY(p.engine.ringCalls.isEmpty());
        QCOMPARE(second->answered, 0);
        QVERIFY(second->terminations.isEmpty());
        // Its hang-up must not end the connected call on screen.
        p.engine.raiseSession(second, SessionState::Disconnected);
        QCOMPARE(p.w->statusText(), status::Connected);
        QVERIFY(p.inCallLayout());
        p.b("Picture8")->click();
        QCOMPARE(first->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
    }

    void rejectingARingingCallWhilePlacingOne()
    {
        Phone p;
        p.startRegistered();
        auto outgoing = p.call("0044201234567");
        p.engine.raiseSession(outgoing, SessionState::InProgress);
        auto incoming = p.engine.raiseIncoming();
        QCOMPARE(p.w->statusText(), status::Incoming);
        // With an outgoing call in progress, End call rejects the ringing incoming call and stops
        // the ring; the history line is for the outgoing number, with no connected time.
        p.b("Picture8")->click();
        QCOMPARE(incoming->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Reject});
        QCOMPARE(p.engine.ringCalls, (QVector<bool>{true, false}));
        QCOMPARE(p.historyLines(), QStringList{"0044201234567--Duration: 0:0:0"});
    }

    void creditSplitAtConnection_data()
    {
        QTest::addColumn<QString>("credit");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        // 5400 seconds split into 1 hour, 30 minutes and 0 seconds; 3723 into 1, 2 and 3.
        QTest::newRow("5400") << "5400" << 1 << 30 << 0;
        QTest::newRow("3723") << "3723" << 1 << 2 << 3;
        // Text that is not a number, or too large a value, leaves the credit at zero.
        QTest::newRow("not a number") << "abc" << 0 << 0 << 0;
        QTest::newRow("too large") << "40000" << 0 << 0 << 0;
    }
    void creditSplitAtConnection()
    {
        QFETCH(QString, credit);
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        Phone p;
        p.startRegistered();
        // The credit text is set before connecting, because the split happens at connection.
        p.w->setCredit(credit);
        p.connectedCall();
        QCOMPARE(int(p.w->timehr1), h);
        QCOMPARE(int(p.w->timemin1), m);
        QCOMPARE(int(p.w->timesec), s);
    }

    void tick_data()
    {
        QTest::addColumn<QVector<int>>("duration");  // h, m, s before
        QTest::addColumn<QVector<int>>("credit");
        QTest::addColumn<QVector<int>>("durationAfter");
        QTest::addColumn<QVector<int>>("creditAfter");
        QTest::addColumn<QString>("caption");
        using V = QVector<int>;
        // One second takes 0:0:59 to 0:1:0; a credit already at zero stays there.
        QTest::newRow("59 s") << V{0, 0, 59} << V{0, 0, 0} << V{0, 1, 0} << V{0, 0, 0} << "Credit Time 00:00:00";
        // 0:59:59 rolls into the next hour, and the credit counts down from 1:02:04 to 1:02:03.
        QTest::newRow("to one hour") << V{0, 59, 59} << V{1, 2, 4} << V{1, 0, 0} << V{1, 2, 3}
                                     << "Credit Time 01:02:03";
        // Counting down from 1:00:00 borrows an hour, giving 0:59:59.
        QTest::newRow("credit hour borrow") << V{0, 0, 0} << V{1, 0, 0} << V{0, 0, 1} << V{0, 59, 59}
                                            << "Credit Time 00:59:59";
        QTest::newRow("credit minute borrow") << V{0, 0, 0} << V{0, 1, 0} << V{0, 0, 1} << V{0, 0, 59}
                                              << "Credit Time 00:00:59";
        // Hours beyond two digits are shown in full, minutes and seconds padded to two.
        QTest::newRow("three digit hours") << V{0, 0, 0} << V{100, 10, 10} << V{0, 0, 1} << V{100, 10, 9}
                                           << "Credit Time 100:10:09";
    }
    void tick()
    {
        QFETCH(QVector<int>, duration);
        QFETCH(QVector<int>, credit);
        QFETCH(QVector<int>, durationAfter);
        QFETCH(QVector<int>, creditAfter);
        QFETCH(QString, caption);
        Phone p;
        // The counters are set directly, with no call, to test one tick on its own.
        frmSoftphone& w = *p.w;
        w.timehr = qint16(duration[0]);
        w.timemin = qint16(duration[1]);
        w.intConnectedSeconds = qint16(duration[2]);
        w.timehr1 = qint16(credit[0]);
        w.timemin1 = qint16(credit[1]);
        w.timesec = qint16(credit[2]);
        // One tick adds a second to the duration and takes one from a credit above zero.
        w.tick();
        QCOMPARE((QVector<int>{w.timehr, w.timemin, w.intConnectedSeconds}), durationAfter);
        QCOMPARE((QVector<int>{w.timehr1, w.timemin1, w.timesec}), creditAfter);
        QCOMPARE(w.timeMsg()->text(), caption);
    }

    // ---- keys, tones and DTMF --------------------------------------------------------
    void playKeyTone_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QVector<int>>("dtmf");
        QTest::addColumn<QStringList>("played");
        // In a connected call the tone file name picks a DTMF digit instead of a sound: 0 for
        // Tone0, 10 for star, 11 for pound.
        QTest::newRow("connected 0") << "Connected" << "Tone0.wav" << QVector<int>{0} << QStringList{};
        QTest::newRow("connected star") << "Connected" << "Tonestar.wav" << QVector<int>{10} << QStringList{};
        QTest::newRow("connected pound") << "Connected" << "Tonepnd.wav" << QVector<int>{11} << QStringList{};
        // The lower-case name matches nothing, so nothing is sent or played.
        QTest::newRow("connected unknown") << "Connected" << "tone0.wav" << QVector<int>{} << QStringList{};
        // Outside a connected call the tone is played from the resources, its name upper-cased.
        QTest::newRow("in progress") << "Inprogress" << "Tone5.wav" << QVector<int>{}
                                     << QStringList{":/tones/TONE5.WAV"};
        QTest::newRow("incoming") << "Incoming" << "Tonestar.wav" << QVector<int>{}
                                  << QStringList{":/tones/TONESTAR.WAV"};
    }
    void playKeyTone()
    {
        QFETCH(QString, status);
        QFETCH(QString, tone);
        QFETCH(QVector<int>, dtmf);
        QFETCH(QStringList, played);
        Phone p;
        p.startRegistered();
        // The status label's text decides which branch PlayKeyTone takes.
        p.w->lblMsg()->setText(status);
        p.w->PlayKeyTone(tone);
        QCOMPARE(p.engine.dtmfSent, dtmf);
        QCOMPARE(p.tones.played, played);
    }

    void keypadDuringACallSendsDtmfAndAppends()
    {
        Phone p;
        p.startRegistered();
        p.connectedCall("555");
        p.tones.played.clear();
        // Keypad buttons in order: 1 to 9, then star, 0 and pound.
        const char* buttons[] = {"Picture20", "Picture21", "Picture22", "Picture25", "Picture26", "Picture27",
                                 "Picture30", "Picture31", "Picture32", "Picture35", "Picture36", "Picture37"};
        for (const char* name : buttons) {
            QVERIFY(p.b(name)->isEnabled());
            p.b(name)->click();
        }
        // Star goes out as DTMF 10 and pound as 11, with no tone played.
        QCOMPARE(p.engine.dtmfSent, (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11}));
        QVERIFY(p.tones.played.isEmpty());
        // Each key is also appended to the number, and End call records that longer number.
        QCOMPARE(p.w->number(), QStringLiteral("555123456789*0#"));
        p.b("Picture8")->click();
        QCOMPARE(p.historyLines().first(), QStringLiteral("555123456789*0#--Duration: 0:0:0"));
    }

    void keypadWhileIdlePlaysTones()
    {
        Phone p;
        p.startRegistered();
        p.w->setNumber("555");
        p.b("Picture37")->click();
        QCOMPARE(p.w->number(), QStringLiteral("555#"));
        // When idle, a keypad button plays its tone and sends no DTMF.
        QCOMPARE(p.tones.played, QStringList{":/tones/TONEPND.WAV"});
        QVERIFY(p.engine.dtmfSent.isEmpty());
    }

    void numberBoxKeyFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tones");
        QTest::addColumn<int>("refused");
        // Each accepted keypad character sounds one tone.
        QTest::newRow("keypad characters") << "1*#09" << "1*#09" << 5 << 0;
        // The letter is dropped with a notice: three tones, one refusal.
        QTest::newRow("a letter is dropped") << "12a3" << "123" << 3 << 1;
        // The plus sign and the blank are each refused, leaving four digits and four tones.
        QTest::newRow("plus and blank") << "+44 20" << "4420" << 4 << 2;
    }
    // Keys typed where the focus really is (the combo box), not into its line edit.
    void numberBoxKeyFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, tones);
        QFETCH(int, refused);
        Phone p;
        p.startRegistered();
        userinput::keys(p.w.get(), typed);
        // Keys sent to the window reach the combo box that has focus.
        QCOMPARE(p.w->number(), text);
        QCOMPARE(p.tones.played.size(), tones);
        QCOMPARE(p.notifier.texts(), QStringList(refused, "Numbers 0 to 9 only, please!"));
        // Every refusal has the same caption, the warning icon and the window as owner.
        for (const fake::Notice& n : p.notifier.notices) {
            QCOMPARE(n.caption, QStringLiteral("Input Error"));
            QCOMPARE(n.icon, NoticeIcon::Warning);
            QCOMPARE(n.owner, p.w.get());
        }
    }

    void backspaceEditsWithoutATone()
    {
        Phone p;
        p.startRegistered();
        userinput::keys(p.w.get(), "12");
        // Backspace removes the last digit with no tone and no notice.
        userinput::key(p.w.get(), Qt::Key_Backspace);
        QCOMPARE(p.w->number(), QStringLiteral("1"));
        QCOMPARE(p.tones.played.size(), 2);
        QVERIFY(p.notifier.notices.isEmpty());
    }

    void editingShortcutsKeepTheirMeaning()
    {
        Phone p;
        p.startRegistered();
        userinput::keys(p.w.get(), "5551234");
        // Ctrl+A selects all, Ctrl+C copies, Ctrl+X cuts, Ctrl+Z undoes the cut and Ctrl+Shift+Z
        // redoes it, none of them refused as input.
        userinput::key(p.w.get(), Qt::Key_A, Qt::ControlModifier);
        userinput::key(p.w.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("5551234"));
        userinput::key(p.w.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(p.w->number(), QString());
        userinput::key(p.w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(p.w->number(), QStringLiteral("5551234"));
        userinput::key(p.w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(p.w->number(), QString());
        QVERIFY(p.notifier.notices.isEmpty());
        QCOMPARE(p.tones.played.size(), 7);  // only the typed digits sounded
    }

    void pasteIsTakenOnlyWhenEveryCharacterPasses_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refused");
        // A paste is added after the typed 9 only when every character is a digit, star or pound.
        QTest::newRow("digits and keys") << "0044*20#" << "90044*20#" << 0;
        // One wrong character refuses the whole paste with one notice, a trailing line break
        // included.
        QTest::newRow("a dash") << "555-1234" << "9" << 1;
        QTest::newRow("a trailing line break") << "5551234\n" << "9" << 1;
        QTest::newRow("a letter") << "call 555" << "9" << 1;
    }
    void pasteIsTakenOnlyWhenEveryCharacterPasses()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(int, refused);
        Phone p;
        p.startRegistered();
        userinput::keys(p.w.get(), "9");
        QGuiApplication::clipboard()->setText(clipboard);
        userinput::key(p.w.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(p.w->number(), text);
        QCOMPARE(p.notifier.texts(), QStringList(refused, "Numbers 0 to 9 only, please!"));
        QCOMPARE(p.tones.played.size(), 1);  // a paste gives no tones
    }

    void enterDialsOnlyLongNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("dials");
        // Return dials only from ten characters up: nine is ignored, ten and thirteen are dialled.
        QTest::newRow("nine") << "123456789" << false;
        QTest::newRow("ten") << "1234567890" << true;
        QTest::newRow("thirteen") << "0044201234567" << true;
    }
    void enterDialsOnlyLongNumbers()
    {
        QFETCH(QString, number);
        QFETCH(bool, dials);
        Phone p;
        p.startRegistered();
        userinput::keys(p.w.get(), number);
        // Cleared so that only tones from dialling are counted.
        p.tones.played.clear();
        userinput::key(p.w.get(), Qt::Key_Return);
        // Returns at once when Return started no dialling.
        QVERIFY(p.dialled());
        QCOMPARE(p.engine.sessionsCreated.size(), dials ? 1 : 0);
        if (dials)
            QCOMPARE(p.engine.sessions.last()->participants,
                     QStringList{"sip:" + number + "@" + kServer + "|Any Name"});
        QCOMPARE(p.tones.played.size(), dials ? number.size() : 0);
        // The number stays in the box after dialling.
        QCOMPARE(p.w->number(), number);
        QCOMPARE(p.w->cmbPhoneNo1()->count(), 0);  // the drop-down list stays empty
        QVERIFY(p.notifier.notices.isEmpty());
    }

    // During a call the number box is disabled; typed keypad characters still act
    // as the keypad does: DTMF, appended to the number.
    void keysTypedDuringACallSendDtmf()
    {
        Phone p;
        p.startRegistered();
        p.connectedCall("555");
        p.tones.played.clear();
        // In a call the typed keypad characters go out as DTMF 1, 10, 0 and 11 and are appended,
        // with no tone.
        userinput::keys(p.w.get(), "1*0#");
        QCOMPARE(p.engine.dtmfSent, (QVector<int>{1, 10, 0, 11}));
        QVERIFY(p.tones.played.isEmpty());
        QCOMPARE(p.w->number(), QStringLiteral("5551*0#"));
        userinput::keys(p.w.get(), "x");  // nothing else reacts to other keys in a call
        QVERIFY(p.notifier.notices.isEmpty());
    }

    // The tones keep their pace on a timer: the window goes on handling events
    // while a long number is dialled.
    void diallingKeepsPaceWithoutFreezing()
    {
        // 100 ms between tones.
        Phone p(100);
        p.startRegistered();
        QVector<qint64> toneTimes;
        QElapsedTimer clock;
        clock.start();
        // Records when each tone starts.
        p.tones.onPlay = [&] { toneTimes.append(clock.elapsed()); };
        int ticks = 0;
        QTimer other;
        // A 20 ms timer counts how often the event loop gets to run while dialling.
        QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
        other.start(20);
        p.w->setNumber("0044201234567");
        p.b("Picture6")->click();
        // The click returns while dialling goes on, before any session exists.
        QVERIFY(p.w->dialling());
        QVERIFY(p.engine.sessions.isEmpty());
        QVERIFY(p.dialled());
        QCOMPARE(toneTimes.size(), 13);
        // Each gap must be at least 95 ms, a little slack below the 100 ms set.
        for (int i = 1; i < toneTimes.size(); ++i)
            QVERIFY2(toneTimes[i] - toneTimes[i - 1] >= 95, qPrintable(QString::number(toneTimes[i] - toneTimes[i - 1])));
        // Twelve gaps of 100 ms take over a second, room for far more than 13 ticks if events keep
        // running.
        QVERIFY2(ticks > 13, qPrintable(QString::number(ticks)));  // events ran throughout
        QCOMPARE(p.engine.sessionsCreated.size(), 1);
        // The tones follow the number: first for its 0, last for its final 7.
        QCOMPARE(p.tones.played.first(), QStringLiteral(":/tones/TONE0.WAV"));
        QCOMPARE(p.tones.played.last(), QStringLiteral(":/tones/TONE7.WAV"));
    }

    // The number dialled is the one in the box when dialling began; the keypad
    // waits, and End call stops the dialling before any call exists.
    void inputWhileDialling()
    {
        Phone p(50);
        p.startRegistered();
        p.w->setNumber("1234567890");
        p.b("Picture6")->click();
        QVERIFY(p.w->dialling());
        QVERIFY(p.inCallLayout());
        // Neither a keypad button nor a typed key changes the number while dialling: it keeps ten
        // digits and ten tones.
        p.b("Picture25")->click();
        userinput::keys(p.w.get(), "9");
        QVERIFY(p.dialled());
        QCOMPARE(p.w->number(), QStringLiteral("1234567890"));
        QCOMPARE(p.tones.played.size(), 10);
        QCOMPARE(p.engine.sessions.last()->participants, QStringList{"sip:1234567890@" + kServer + "|Any Name"});

        Phone q(50);
        q.startRegistered();
        q.w->setNumber("0044201234567");
        q.b("Picture6")->click();
        QVERIFY(q.w->dialling());
        // End call stops dialling at once and returns to the idle layout.
        q.b("Picture8")->click();
        QVERIFY(!q.w->dialling());
        QVERIFY(q.idleLayout());
        // Gives any timer left running time to fire; still no session and no history line.
        QTest::qWait(200);
        QVERIFY(q.engine.sessionsCreated.isEmpty());
        QVERIFY(q.historyLines().isEmpty());
    }

    void clearAndDeleteLast()
    {
        Phone p;
        p.startRegistered();
        p.w->setNumber("12");
        // Picture17 deletes the last character; clicks on an empty box change nothing, and no tone
        // plays.
        p.b("Picture17")->click();
        QCOMPARE(p.w->number(), QStringLiteral("1"));
        p.b("Picture17")->click();
        p.b("Picture17")->click();
        QCOMPARE(p.w->number(), QString());
        QVERIFY(p.tones.played.isEmpty());
        p.w->setNumber("999");
        // Picture16 clears the number and resets the status text.
        p.b("Picture16")->click();
        QCOMPARE(p.w->number(), QString());
        QCOMPARE(p.w->statusText(), QStringLiteral("Ready To Call..."));
    }

    // ---- commands ------------------------------------------------------------------
    void tuningWizard_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("works") << false;
        QTest::newRow("fails") << true;
    }
    void tuningWizard()
    {
        QFETCH(bool, fails);
        Phone p;
        p.startRegistered();
        if (fails)
            p.engine.failing.insert("InvokeTuningWizard");
        // The tuning wizard is opened from Picture13 and from the menu, and each call reaches the
        // engine.
        p.b("Picture13")->click();
        p.w->mnuVOICE()->trigger();
        QCOMPARE(p.engine.tuningParents.size(), 2);
        // A failing wizard gives one Error notice per attempt.
        const QStringList expected = fails ? QStringList{"Error", "Error"} : QStringList{};
        QCOMPARE(p.notifier.texts(), expected);
    }

    void dialogsAndWebPage()
    {
        Phone p;
        p.startRegistered();
        // Picture11 opens the phone book, Picture3 recent calls, and Picture4 the web page from
        // the services.
        p.b("Picture11")->click();
        p.b("Picture3")->click();
        p.b("Picture4")->click();
        QCOMPARE(p.dialogs.phoneBooksShown, 1);
        QCOMPARE(p.dialogs.recentShown, 1);
        QCOMPARE(p.dialogs.pagesOpened, QStringList{"https://example.invalid/"});
        // Menu texts keep their & mnemonics.
        QCOMPARE(p.w->mnuLoginAs()->text(), QStringLiteral("&Login As..."));
        QCOMPARE(p.w->mnuVOICE()->text(), QStringLiteral("&Tuning Wizard"));
    }

    void dialogsWriteTheNumberBoxEvenDuringACall()
    {
        Phone p;
        p.startRegistered();
        auto s = p.connectedCall("111");
        QVERIFY(!p.w->cmbPhoneNo1()->isEnabled());
        // setNumber writes the box even while it is disabled, and End call records that number.
        p.w->setNumber("5550100");  // what the recent-calls dialog does on a double-click
        QCOMPARE(p.w->number(), QStringLiteral("5550100"));
        p.b("Picture8")->click();
        QCOMPARE(p.historyLines().first(), QStringLiteral("5550100--Duration: 0:0:0"));
    }

    void historyThatCannotBeWrittenIsToldOnceAndTheCallStillEnds()
    {
        Phone p;
        QFile blocker(p.dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // With the history set to the path of the plain file just made, saving fails, as the
        // notice below confirms.
        p.history = RecentCallFile(p.dir.filePath("blocked"));
        p.startRegistered();
        // Two calls end normally despite the failure.
        for (int i = 0; i < 2; ++i) {
            auto s = p.connectedCall("123");
            p.b("Picture8")->click();
            QCOMPARE(s->terminations.size(), 1);
            p.engine.raiseSession(s, SessionState::Disconnected);
        }
        // The failure is told once, not once per call.
        QCOMPARE(p.notifier.notices.size(), 1);
        QVERIFY(p.notifier.texts().first().startsWith("The call history cannot be saved"));
    }

    void controlsAreNamedForAssistiveTools()
    {
        Phone p;
        p.startRegistered();
        const auto accessible = [](QWidget* w, QAccessible::Text t) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(t) : QString();
        };
        // Every ImageButton has a non-empty accessible name.
        for (ImageButton* b : p.w->findChildren<ImageButton*>())
            QVERIFY2(!accessible(b, QAccessible::Name).isEmpty(), qPrintable(b->objectName()));
        QCOMPARE(accessible(p.b("Picture6"), QAccessible::Name), QStringLiteral("Call"));
        QCOMPARE(accessible(p.b("Picture35"), QAccessible::Name), QStringLiteral("Star"));
        // The status line is read as what it shows.
        QCOMPARE(accessible(p.w->lblMsg(), QAccessible::Name), status::ReadyToCall);
        p.engine.raiseRegistration(RegistrationState::Rejected);
        // The name follows the text as it changes, while the description stays Status.
        QCOMPARE(accessible(p.w->lblMsg(), QAccessible::Name), status::Rejected);
        QCOMPARE(accessible(p.w->lblMsg(), QAccessible::Description), QStringLiteral("Status"));
        // The label keeps this fixed position and size.
        QCOMPARE(p.w->lblMsg()->geometry(), QRect(72, 59, 137, 17));
    }

    void tooltipsAreTheButtonsDescriptions_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("tip");
        QTest::newRow("call") << "Picture6" << "Click to Make Call";
        QTest::newRow("phone book") << "Picture11" << "SoftPhone Book";
        QTest::newRow("login") << "Picture2" << "Login Server";
        QTest::newRow("recent") << "Picture3" << "Recent Call";
        QTest::newRow("clear") << "Picture16" << "Clear Current Number";
        QTest::newRow("end") << "Picture8" << "Click to End Call";
        QTest::newRow("tuning") << "Picture13" << "Audio Wizard";
        QTest::newRow("tray") << "Picture41" << "Hide Application to System Tray";
        QTest::newRow("close") << "Picture40" << "Close and Exit Application";
        QTest::newRow("banner") << "Picture4" << "Welcome To Quorvix";
        QTest::newRow("number box") << "cmbPhoneNo1" << "Include International Country Code";
    }
    void tooltipsAreTheButtonsDescriptions()
    {
        QFETCH(QString, control);
        QFETCH(QString, tip);
        Phone p;
        p.startRegistered();
        auto* w = p.w->findChild<QWidget*>(control);
        QVERIFY(w);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        // Each control's tooltip text is its accessible description, and it still has a name.
        QCOMPARE(a->text(QAccessible::Description), tip);
        QVERIFY(!a->text(QAccessible::Name).isEmpty());
    }

    void menusHaveNamedItems()
    {
        Phone p;
        for (QMenu* menu : {p.w->mnuSettings(), p.w->trayMenu()}) {
            // Each action must be a separator or have text left once & marks and blanks are
            // removed.
            for (QAction* action : menu->actions())
                QVERIFY(action->isSeparator() || !action->text().remove('&').trimmed().isEmpty());
        }
    }
};

// A full QApplication, since the window, the clipboard and accessibility need one.
QTEST_MAIN(TestFrmSoftphone)
#include "tst_frmsoftphone.moc"
