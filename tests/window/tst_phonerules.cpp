/*
 * Drives the softphone window through a fake engine and checks the rules the user sees: what
 * happens when a call placement fails, the status-line text for each registration and session
 * state, the text after Clear, and how exit and a later login behave. The Window helper wraps
 * PhoneWithWindow, and its startRegistered sets up the common case of a logged-in, registered
 * phone. Engine events are raised and then passed on with deliver(), and only after that is the
 * status compared. status() compares the phone's text and the window label together, so the two
 * must agree for any check to pass.
 */
#include "account/AccountSettings.h"
#include "skin/ImageButton.h"
#include "tests/support/PhoneKit.h"
#include "tests/support/UserInput.h"
#include "window/frmSoftphone.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTest>

using rtc::RegistrationState;
using rtc::SessionState;

// The texts are written out here as the user reads them, not taken from the
// program's own constants: a changed constant must fail these tests.
namespace {

// Every expected participant address ends in this server, as sip:<number>@kServer|Any Name.
const QString kServer = QStringLiteral("sip.test.invalid");

struct Window : fake::PhoneWithWindow {
    // Each Window zeroes dialToneGapMs in the phone's services while it is being built.
    Window() : PhoneWithWindow(kServer, [](Phone::Services& s, WindowServices&) { s.dialToneGapMs = 0; }) {}

    // Logs in, starts the window, and delivers a Registered event. This leaves the status at
    // "Ready To Call ...".
    void startRegistered()
    {
        userLogsIn("1001", "pw");
        QVERIFY(w->startUp());
        engine.raiseRegistration(RegistrationState::Registered);
        engine.deliver();
    }

    ImageButton* b(const char* name) const { return w->button(QString::fromLatin1(name)); }

    // Clicks Picture6 with the number set, then waits up to 10 s for dialling() to end. A failed
    // QVERIFY here returns only from this helper, not from the test.
    void call(const QString& number)
    {
        w->setNumber(number);
        userinput::click(b("Picture6"));
        QVERIFY(QTest::qWaitFor([this] { return !phone->dialling(); }, 10000));
    }

    QString status() const
    {
        // What the phone holds and what the window shows are the same text.
        return phone->status() == w->lblMsg()->text() ? phone->status() : QStringLiteral("<differs>");
    }

    bool historyLinesEmpty() { return history.ReadRecentCalls().isEmpty(); }

    // In the idle layout the dial, Clear and Picture17 buttons and the number box are enabled and
    // Picture8 is disabled. inCallLayout requires the reverse for all of these except Picture17.
    bool idleLayout() const
    {
        return phone->controls() == Phone::Controls::Idle && !phone->callTimerActive() && b("Picture6")->isEnabled()
            && b("Picture16")->isEnabled() && b("Picture17")->isEnabled() && w->cmbPhoneNo1()->isEnabled()
            && !b("Picture8")->isEnabled();
    }
    bool inCallLayout() const
    {
        return phone->controls() == Phone::Controls::InCall && !b("Picture6")->isEnabled()
            && !b("Picture16")->isEnabled() && !w->cmbPhoneNo1()->isEnabled() && b("Picture8")->isEnabled();
    }
};

}  // namespace

class TestPhoneRules : public QObject {
    Q_OBJECT
private slots:
    // ---- a placement that fails -------------------------------------------------
    // Nothing was called, so no session reports an end: the phone itself brings the
    // idle layout back and the error stays on the status line. The user goes on
    // without pressing End call.
    void failedPlacementLeavesThePhoneUsable_data()
    {
        QTest::addColumn<QString>("number");
        // failing names the engine call made to fail, and failWith is the result that call
        // returns. The expected status text is written out as the user reads it.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("failWith");
        QTest::addColumn<QString>("status");
        // An empty number still reaches the engine, so the same failures apply to it.
        QTest::newRow("empty number, address refused")
            << ""
            << "AddParticipant" << int(rtc::result::InvalidArg) << "Error:  -2147024809";
        QTest::newRow("empty number, no session") << ""
                                                  << "CreateSession" << int(rtc::result::Fail) << "Error:  -2147467261";
        QTest::newRow("address refused") << "0044201234567"
                                         << "AddParticipant" << int(rtc::result::InvalidArg) << "Error:  -2147024809";
        QTest::newRow("no session") << "0044201234567"
                                    << "CreateSession" << int(rtc::result::Fail) << "Error:  -2147467261";
        QTest::newRow("ten digits, no session") << "5551234567"
                                                << "CreateSession" << int(rtc::result::Fail) << "Error:  -2147467261";
    }
    void failedPlacementLeavesThePhoneUsable()
    {
        QFETCH(QString, number);
        QFETCH(QString, failing);
        QFETCH(int, failWith);
        QFETCH(QString, status);
        Window p;
        p.startRegistered();
        p.w->show();
        // Every later use of the named engine call fails with failWith until the set is cleared.
        p.engine.failing.insert(failing);
        p.engine.failWith = static_cast<rtc::Result>(failWith);
        p.call(number);
        QCOMPARE(p.status(), status);
        // No End call is pressed: the phone alone must have gone back to the idle layout.
        QVERIFY(p.idleLayout());

        // Clear and typing work again: the digits go into the box, not after a
        // number that is still being held for a call.
        userinput::click(p.b("Picture16"));
        // Picture16 is the Clear button; it must empty the box after a failed placement.
        QCOMPARE(p.w->cmbPhoneNo1()->currentText(), QString());
        userinput::keys(p.w.get(), "0044207");
        QCOMPARE(p.w->cmbPhoneNo1()->currentText(), QStringLiteral("0044207"));
        // The phone's number and the box hold the same typed digits.
        QCOMPARE(p.phone->number(), QStringLiteral("0044207"));

        // The next call goes out as usual.
        p.engine.failing.clear();
        p.call("0044201234567");
        QVERIFY(p.inCallLayout());
        // The new session carries only the new number, with nothing left from the failed attempt.
        QCOMPARE(p.engine.sessions.last()->participants, QStringList{"sip:0044201234567@" + kServer + "|Any Name"});
        // Neither the failed placements nor the call still in progress has written a recent-call
        // line.
        QVERIFY(p.historyLinesEmpty());
    }

    // The session made for a refused address is never used again: a later call
    // whose session cannot be made does not go out through it.
    void aRefusedAddressLeavesNoSessionBehind()
    {
        Window p;
        p.startRegistered();
        p.engine.failing = {"AddParticipant"};
        p.call("0044201234567");
        // The refused address still produced one session.
        QCOMPARE(p.engine.sessions.size(), 1);
        p.engine.failing = {"CreateSession"};
        p.call("0044209876543");
        // The first session still holds only the refused number, so the second call did not add
        // its number to it.
        QCOMPARE(p.engine.sessions.first()->participants, QStringList{"sip:0044201234567@" + kServer + "|Any Name"});
        QCOMPARE(p.status(), QStringLiteral("Error:  -2147467261"));
        QVERIFY(p.idleLayout());
    }

    // ---- the status line's texts ----------------------------------------------
    void registrationTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // Only states 0–3 and 6 have rows here.
        QTest::newRow("0 not registered") << 0 << "NOTREGISTERED"
                                          << "Not Registered";
        QTest::newRow("1 registering") << 1 << "REGISTERING"
                                       << "Registering";
        QTest::newRow("2 registered") << 2 << "REGISTERED"
                                      << "Ready To Call ...";
        QTest::newRow("3 rejected") << 3 << "REJECTED"
                                    << "Rejected";
        QTest::newRow("6 logged off") << 6 << "LOGGEDOFF"
                                      << "Logged Off.";
    }
    void registrationTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, code);
        QFETCH(QString, text);
        Window p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        // Before any registration event, the status and the code show their starting values.
        QCOMPARE(p.status(), QStringLiteral("Not logged in..."));
        QCOMPARE(p.phone->strRegState(), QStringLiteral("NOTREGISTERED"));
        p.engine.raiseRegistration(static_cast<RegistrationState>(state));
        p.engine.deliver();
        QCOMPARE(p.status(), text);
        QCOMPARE(p.phone->strRegState(), code);
    }

    void sessionTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 idle") << 0 << "Idle";
        QTest::newRow("1 incoming") << 1 << "Incoming";
        QTest::newRow("2 answering") << 2 << "Answering";
        QTest::newRow("3 in progress") << 3 << "Inprogress";
        QTest::newRow("4 connected") << 4 << "Connected";
        QTest::newRow("5 disconnected") << 5 << "Disconnected";
    }
    void sessionTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        Window p;
        p.startRegistered();
        // raiseIncoming already yields state 1, so only the other rows raise a further session
        // state.
        auto s = p.engine.raiseIncoming();
        if (state != 1)
            p.engine.raiseSession(s, static_cast<SessionState>(state));
        p.engine.deliver();
        QCOMPARE(p.status(), text);
    }

    void clearShowsReadyToCall()
    {
        Window p;
        p.startRegistered();
        QCOMPARE(p.status(), QStringLiteral("Ready To Call ..."));
        userinput::click(p.b("Picture16"));
        // After Clear the text has no space before the dots, unlike the registration text above.
        QCOMPARE(p.status(), QStringLiteral("Ready To Call..."));
    }

    // ---- exit -------------------------------------------------------------------
    // The exit sequence ends the call by its state: a registration change while
    // the call rings changes neither the status line nor that.
    void exitEndsTheCallOnlyWhileActive_data()
    {
        // A value above 1 is a session state raised after the incoming call. A value of 1 leaves
        // the call ringing.
        QTest::addColumn<int>("then");  // -1: a registration event instead
        QTest::addColumn<int>("registration");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ended");
        QTest::newRow("incoming") << 1 << 0 << "Incoming" << true;
        QTest::newRow("answering") << 2 << 0 << "Answering" << true;
        QTest::newRow("in progress") << 3 << 0 << "Inprogress" << true;
        QTest::newRow("connected") << 4 << 0 << "Connected" << true;
        QTest::newRow("ringing, registration renewed") << -1 << 2 << "Incoming" << true;
        QTest::newRow("ringing, registration rejected") << -1 << 3 << "Incoming" << true;
    }
    void exitEndsTheCallOnlyWhileActive()
    {
        QFETCH(int, then);
        QFETCH(int, registration);
        QFETCH(QString, text);
        QFETCH(bool, ended);
        Window p;
        p.startRegistered();
        auto s = p.engine.raiseIncoming();
        if (then > 1)
            p.engine.raiseSession(s, static_cast<SessionState>(then));
        if (then < 0)
            p.engine.raiseRegistration(static_cast<RegistrationState>(registration));
        p.engine.deliver();
        QCOMPARE(p.status(), text);
        p.phone->prepareExit();
        // prepareExit must end the session exactly once, with Shutdown, when ended is true, and
        // not at all otherwise.
        QCOMPARE(s->terminations, ended ? QVector<rtc::TerminateReason>{rtc::TerminateReason::Shutdown}
                                        : QVector<rtc::TerminateReason>{});
    }

    // EXIT in a login dialog opened from the running phone ends the program; the
    // account is not registered again.
    void exitFromALaterLoginEndsTheProgram_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("Login As...") << true;
        QTest::newRow("login button") << false;
    }
    void exitFromALaterLoginEndsTheProgram()
    {
        QFETCH(bool, fromMenu);
        Window p;
        p.startRegistered();
        p.w->show();
        // The window must be on screen before the menu action or the button click can reach it.
        QVERIFY(QTest::qWaitForWindowExposed(p.w.get()));
        // Makes the next login dialog return Exited.
        p.dialogs.loginScript = [] { return LoginOutcome::Exited; };
        if (fromMenu)
            p.w->mnuLoginAs()->trigger();
        else
            userinput::click(p.b("Picture2"));
        // One login comes from startRegistered and the second from the menu or the button.
        QCOMPARE(p.dialogs.loginsShown, 2);
        QVERIFY(p.w->closedByLogin());
        QVERIFY(!p.w->isVisible());
        // A single profile, enable call and client show that the account was not registered again.
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        QCOMPARE(p.engine.enableFlags.size(), 1);
        QCOMPARE(p.engine.clientsMade, 1);
    }
};

QTEST_MAIN(TestPhoneRules)
#include "tst_phonerules.moc"
