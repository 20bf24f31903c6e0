#include "AccountSettings.h"
#include "CallStatus.h"
#include "PhoneKit.h"
#include "ImageButton.h"
#include "RecentCallFile.h"
#include "frmSoftphone.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using rtc::RegistrationState;
using rtc::SessionState;

namespace {

const QString kServer = QStringLiteral("sip.test.invalid");

// The main window with every outside service faked.
struct Phone : fake::PhoneKit {
    QVector<int> pauses;
    std::unique_ptr<frmSoftphone> w;

    Phone()
    {
        PhoneServices s = services(kServer);
        s.pause = [this](int ms) { pauses.append(ms); };
        s.webPage = QStringLiteral("https://example.invalid/");
        w = std::make_unique<frmSoftphone>(std::move(s));
    }

    void startRegistered(const QString& account = "1001", const QString& password = "pw")
    {
        userLogsIn(account, password);
        QVERIFY(w->startUp());
        engine.raiseRegistration(RegistrationState::Registered);
    }

    ImageButton* b(const char* name) const { return w->button(QString::fromLatin1(name)); }

    std::shared_ptr<fake::FakeSession> call(const QString& number)
    {
        w->setNumber(number);
        b("Picture6")->click();
        return engine.sessions.isEmpty() ? nullptr : engine.sessions.last();
    }

    std::shared_ptr<fake::FakeSession> connectedCall(const QString& number = "0044201234567")
    {
        auto s = call(number);
        engine.raiseSession(s, SessionState::InProgress);
        engine.raiseSession(s, SessionState::Connected);
        return s;
    }

    bool idleLayout() const
    {
        return b("Picture6")->isEnabled() && b("Picture16")->isEnabled() && b("Picture17")->isEnabled()
            && b("Picture13")->isEnabled() && w->cmbPhoneNo1()->isEnabled() && !b("Picture8")->isEnabled()
            && !w->callTimerActive();
    }
    bool inCallLayout() const
    {
        return !b("Picture6")->isEnabled() && !b("Picture16")->isEnabled() && !b("Picture17")->isEnabled()
            && b("Picture13")->isEnabled() && !w->cmbPhoneNo1()->isEnabled() && b("Picture8")->isEnabled();
    }
    QStringList historyLines() { return history.ReadRecentCalls(); }
};

void typeKey(QWidget* target, char c)
{
    QTest::keyClick(target, c);
}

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
        QCOMPARE(p.w->statusText(), status::NotLoggedIn);
        QCOMPARE(p.w->regState(), regstate::NotRegistered);
        QCOMPARE(p.w->size(), QSize(297, 436));
        QVERIFY(p.idleLayout());
        QVERIFY(p.engine.initialized);
        QCOMPARE(p.engine.eventFilter, 39);
        QCOMPARE(p.engine.listenMode, 2);
        QCOMPARE(p.engine.mediaTypes, 3);
        QVERIFY(p.engine.mediaPersistent);
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"pw\" uri=\"sip:1001@" + kServer + "\""));
        QCOMPARE(p.engine.enableFlags, QVector<int>{7});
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
        QVERIFY(p.engine.profilesCreated.first().contains("account=\"2002\" name=\"\" password=\"saved\""));
    }

    void emptyPasswordRegistersWithTheAccountNumber()
    {
        Phone p;
        account::write(p.settings, account::Account, "3003");
        QVERIFY(p.w->startUp());
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"3003\""));
    }

    void savedServerDoesNotReachTheProfile()
    {
        Phone p;
        account::write(p.settings, account::Account, "1001");
        account::write(p.settings, account::Sip, "evil.example");
        QVERIFY(p.w->startUp());
        QVERIFY(!p.engine.profilesCreated.first().contains("evil"));
    }

    void exitInLoginEndsTheProgram()
    {
        Phone p;
        p.dialogs.loginScript = [] { return LoginOutcome::Exited; };
        QVERIFY(!p.w->startUp());
        QVERIFY(p.w->closedByLogin());
        QCOMPARE(p.engine.clientsMade, 0);
        QVERIFY(p.engine.profilesCreated.isEmpty());
    }

    void failingClientSetUpStopsSilently_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("profiles");
        QTest::newRow("no client") << "" << 0;
        QTest::newRow("Initialize") << "Initialize" << 0;
        QTest::newRow("put_EventFilter") << "put_EventFilter" << 0;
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
        QVERIFY(p.w->startUp());
        QCOMPARE(p.engine.profilesCreated.size(), profiles);
        QVERIFY(p.engine.enableFlags.isEmpty());
        QCOMPARE(p.w->statusText(), status::NotLoggedIn);
        QVERIFY(p.notifier.notices.isEmpty());
        p.call("123");
        QCOMPARE(p.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
    }

    void exitSequence_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("erased");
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
        p.b("Picture40")->click();
        QVERIFY(!p.w->isVisible());
        QCOMPARE(p.settings.has(account::Account), !erased);
        QCOMPARE(p.settings.has(account::Password), !erased);
        QVERIFY(p.settings.has(account::Sip));
        QVERIFY(p.settings.has(account::Save));
        const QStringList expectedErased = erased ? QStringList{account::Password, account::Account} : QStringList{};
        QCOMPARE(p.settings.erased, expectedErased);
    }

    void exitTerminatesAnActiveCall_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("terminated");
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
        if (terminated)
            QCOMPARE(s->terminations.first(), rtc::TerminateReason::Shutdown);
    }

    void windowSystemCloseRunsTheExitSequence()
    {
        Phone p;
        p.startRegistered();
        account::write(p.settings, account::Save, "no");
        p.w->show();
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
        p.w->setNumber("555");
        p.b("Picture6")->click();
        QCOMPARE(p.engine.sessionsCreated.size(), regState == "REGISTERED" ? 1 : 0);
    }

    void reloginCreatesASecondProfile()
    {
        Phone p;
        p.startRegistered("1001", "pw");
        p.userLogsIn("2002", "other");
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
        p.b("Picture2")->click();
        QCOMPARE(p.dialogs.loginsShown, 2);
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        QCOMPARE(p.settings.get("Account", "Parameters", "Validation", ""), QStringLiteral("2002"));
    }

    // ---- placing calls ------------------------------------------------------------
    void placedCall_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("tones");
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
        QVERIFY(created.localUri.isEmpty());
        QCOMPARE(s->participants, QStringList{"sip:" + number + "@" + kServer + "|Any Name"});
        QCOMPARE(p.tones.played.size(), tones);
        QCOMPARE(p.pauses, QVector<int>(number.size(), 100));
        QVERIFY(p.inCallLayout());
        QCOMPARE(p.w->statusText(), status::ReadyToCall);  // the engine's events move it on
    }

    void lettersInTheNumberAreReportedAndDialled()
    {
        Phone p;
        p.startRegistered();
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
        p.engine.failing.insert("CreateSession");
        p.call("123");
        // No session to add the participant to: that failure is the last word.
        QCOMPARE(p.w->statusText(), QStringLiteral("Error:  -2147467261"));
        QVERIFY(p.inCallLayout());
        // End call with no session: history written, failures described, ring stopped.
        p.b("Picture8")->click();
        QCOMPARE(p.historyLines().size(), 1);
        QVERIFY(p.w->statusText().startsWith(status::ErrorPrefix));
        QVERIFY(!p.w->statusText().contains("-2147"));
        QCOMPARE(p.engine.ringCalls, QVector<bool>{false});
    }

    void failedParticipantReportsNegativeCode()
    {
        Phone p;
        p.startRegistered();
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
        for (int i = 0; i < 125; ++i)
            p.w->tick();
        p.b("Picture8")->click();
        QCOMPARE(s->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
        QCOMPARE(p.historyLines(), QStringList{"0044201234567--Duration: 0:2:5"});
        QVERIFY(p.w->callTimerActive());  // until the engine reports the end
        p.engine.raiseSession(s, SessionState::Disconnected);
        QCOMPARE(p.w->statusText(), status::Disconnected);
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
        auto s = p.engine.raiseIncoming();
        QCOMPARE(p.w->statusText(), status::Incoming);
        QCOMPARE(p.engine.ringCalls, QVector<bool>{true});
        QVERIFY(p.idleLayout());  // ringing does not change the layout
        p.b("Picture6")->click();
        QCOMPARE(s->answered, 1);
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        p.engine.raiseSession(s, SessionState::Answering);
        QCOMPARE(p.w->statusText(), status::Answering);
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
        Phone p;
        p.startRegistered();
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
        QTest::newRow("59 s") << V{0, 0, 59} << V{0, 0, 0} << V{0, 1, 0} << V{0, 0, 0} << "Credit Time 00:00:00";
        QTest::newRow("to one hour") << V{0, 59, 59} << V{1, 2, 4} << V{1, 0, 0} << V{1, 2, 3}
                                     << "Credit Time 01:02:03";
        QTest::newRow("credit hour borrow") << V{0, 0, 0} << V{1, 0, 0} << V{0, 0, 1} << V{0, 59, 59}
                                            << "Credit Time 00:59:59";
        QTest::newRow("credit minute borrow") << V{0, 0, 0} << V{0, 1, 0} << V{0, 0, 1} << V{0, 0, 59}
                                              << "Credit Time 00:00:59";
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
        frmSoftphone& w = *p.w;
        w.timehr = qint16(duration[0]);
        w.timemin = qint16(duration[1]);
        w.intConnectedSeconds = qint16(duration[2]);
        w.timehr1 = qint16(credit[0]);
        w.timemin1 = qint16(credit[1]);
        w.timesec = qint16(credit[2]);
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
        QTest::newRow("connected 0") << "Connected" << "Tone0.wav" << QVector<int>{0} << QStringList{};
        QTest::newRow("connected star") << "Connected" << "Tonestar.wav" << QVector<int>{10} << QStringList{};
        QTest::newRow("connected pound") << "Connected" << "Tonepnd.wav" << QVector<int>{11} << QStringList{};
        QTest::newRow("connected unknown") << "Connected" << "tone0.wav" << QVector<int>{} << QStringList{};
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
        const char* buttons[] = {"Picture20", "Picture21", "Picture22", "Picture25", "Picture26", "Picture27",
                                 "Picture30", "Picture31", "Picture32", "Picture35", "Picture36", "Picture37"};
        for (const char* name : buttons) {
            QVERIFY(p.b(name)->isEnabled());
            p.b(name)->click();
        }
        QCOMPARE(p.engine.dtmfSent, (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11}));
        QVERIFY(p.tones.played.isEmpty());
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
        QCOMPARE(p.tones.played, QStringList{":/tones/TONEPND.WAV"});
        QVERIFY(p.engine.dtmfSent.isEmpty());
    }

    void numberBoxKeyFilter()
    {
        Phone p;
        p.startRegistered();
        QLineEdit* edit = p.w->cmbPhoneNo1()->lineEdit();
        for (char c : {'1', '*', '#'})
            typeKey(edit, c);
        QCOMPARE(p.w->number(), QStringLiteral("1*#"));
        QCOMPARE(p.tones.played.size(), 3);
        typeKey(edit, 'x');
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Space);
        QCOMPARE(p.w->number(), QStringLiteral("1*#"));
        QCOMPARE(p.notifier.texts(), QStringList(3, "Numbers 0 to 9 only, please!"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(p.w->number(), QStringLiteral("1*"));
        QCOMPARE(p.tones.played.size(), 3);
    }

    void enterDialsOnlyLongNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("dials");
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
        p.w->setNumber(number);
        QTest::keyClick(p.w->cmbPhoneNo1()->lineEdit(), Qt::Key_Return);
        QCOMPARE(p.engine.sessionsCreated.size(), dials ? 1 : 0);
        QCOMPARE(p.w->number(), number);
        QCOMPARE(p.w->cmbPhoneNo1()->count(), 0);  // the drop-down list stays empty
    }

    void clearAndDeleteLast()
    {
        Phone p;
        p.startRegistered();
        p.w->setNumber("12");
        p.b("Picture17")->click();
        QCOMPARE(p.w->number(), QStringLiteral("1"));
        p.b("Picture17")->click();
        p.b("Picture17")->click();
        QCOMPARE(p.w->number(), QString());
        QVERIFY(p.tones.played.isEmpty());
        p.w->setNumber("999");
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
        p.b("Picture13")->click();
        p.w->mnuVOICE()->trigger();
        QCOMPARE(p.engine.tuningParents.size(), 2);
        const QStringList expected = fails ? QStringList{"Error", "Error"} : QStringList{};
        QCOMPARE(p.notifier.texts(), expected);
    }

    void dialogsAndWebPage()
    {
        Phone p;
        p.startRegistered();
        p.b("Picture11")->click();
        p.b("Picture3")->click();
        p.b("Picture4")->click();
        QCOMPARE(p.dialogs.phoneBooksShown, 1);
        QCOMPARE(p.dialogs.recentShown, 1);
        QCOMPARE(p.dialogs.pagesOpened, QStringList{"https://example.invalid/"});
        QCOMPARE(p.w->mnuLoginAs()->text(), QStringLiteral("&Login As..."));
        QCOMPARE(p.w->mnuVOICE()->text(), QStringLiteral("&Tuning Wizard"));
    }

    void dialogsWriteTheNumberBoxEvenDuringACall()
    {
        Phone p;
        p.startRegistered();
        auto s = p.connectedCall("111");
        QVERIFY(!p.w->cmbPhoneNo1()->isEnabled());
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
        p.history = RecentCallFile(p.dir.filePath("blocked"));
        p.startRegistered();
        for (int i = 0; i < 2; ++i) {
            auto s = p.connectedCall("123");
            p.b("Picture8")->click();
            QCOMPARE(s->terminations.size(), 1);
            p.engine.raiseSession(s, SessionState::Disconnected);
        }
        QCOMPARE(p.notifier.notices.size(), 1);
        QVERIFY(p.notifier.texts().first().startsWith("The call history cannot be saved"));
    }

    void controlsAreNamedForAssistiveTools()
    {
        Phone p;
        for (ImageButton* b : p.w->findChildren<ImageButton*>())
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
        QCOMPARE(p.b("Picture6")->accessibleName(), QStringLiteral("Call"));
        QCOMPARE(p.b("Picture35")->accessibleName(), QStringLiteral("Star"));
        QCOMPARE(p.w->lblMsg()->geometry(), QRect(72, 59, 137, 17));
    }
};

QTEST_MAIN(TestFrmSoftphone)
#include "tst_frmsoftphone.moc"
