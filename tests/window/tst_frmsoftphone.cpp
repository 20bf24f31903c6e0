/*
 * Drives the main window over a phone whose outside services are all faked, the way a person
 * would: clicks at points of the window, keys to whatever has the focus, and menu actions
 * triggered. The local Window helper builds the phone and window through the program's own
 * assembly, logs in by script and reaches a registered, idle state. Its call helpers place calls
 * on the fake engine and wait out dialling. Each test then raises engine events, delivers them,
 * and checks what the window shows, what a screen reader reads, what the engine was asked for, and
 * what reached the notifier, the key-tone record and the call history.
 */
#include "account/AccountSettings.h"
#include "phone/CallStatus.h"
#include "skin/ImageButton.h"
#include "skin/TrayIcon.h"
#include "window/LineQualityMark.h"
#include "window/MuteMark.h"
#include "tests/support/PhoneKit.h"
#include "tests/support/UserInput.h"
#include "window/frmSoftphone.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using rtc::RegistrationState;
using rtc::SessionState;

namespace {

// A reserved .invalid name, so nothing can resolve it; the SIP participant expected in
// enterDialsOnlyLongNumbers is built from it.
const QString kServer = QStringLiteral("sip.test.invalid");

// The main window over the phone, with every outside service faked. Input goes
// where a person's goes: clicks on the buttons, keys to what has the focus.
struct Window : fake::PhoneWithWindow {
    // A gap of 0 lets dialling finish at once; keysWhileDialling passes 50 so that the dial tones
    // last long enough for a key to arrive mid-dial. The lambda runs before the assembly gets the
    // services, so these values reach the phone and the window.
    explicit Window(int dialToneGapMs = 0)
        : PhoneWithWindow(kServer, [dialToneGapMs](Phone::Services& s, WindowServices& ws) {
              s.dialToneGapMs = dialToneGapMs;
              // The page that dialogsAndWebPage expects the banner button to open.
              ws.webPage = QStringLiteral("https://example.invalid/");
          })
    {}

    // The login answer is scripted before startUp, because startUp shows the login dialog; the
    // fake server's registration is then raised and delivered so the window ends up ready to call.
    void startRegistered(const QString& account = "1001", const QString& password = "pw")
    {
        userLogsIn(account, password);
        QVERIFY(w->startUp());
        engine.raiseRegistration(RegistrationState::Registered);
        engine.deliver();
    }

    // Looks a skin button up by its object name; the tooltip table below ties each Picture name to
    // what it does.
    ImageButton* b(const char* name) const { return w->button(QString::fromLatin1(name)); }

    // Waits up to ten seconds for the phone to stop dialling and reports whether it did; with the
    // default gap of 0 it returns almost at once.
    bool dialled() const
    {
        return QTest::qWaitFor([this] { return !phone->dialling(); }, 10000);
    }

    // Puts the number in the box, clicks the call button and waits for dialling to end. Returns
    // the last session the engine holds, or nullptr when it holds none; the result of dialled() is
    // not checked here.
    std::shared_ptr<fake::FakeSession> call(const QString& number)
    {
        w->setNumber(number);
        b("Picture6")->click();
        dialled();
        return engine.sessions.isEmpty() ? nullptr : engine.sessions.last();
    }

    // Takes the call through InProgress to Connected in a single delivery, the state most in-call
    // tests start from.
    std::shared_ptr<fake::FakeSession> connectedCall(const QString& number = "0044201234567")
    {
        auto s = call(number);
        engine.raiseSession(s, SessionState::InProgress);
        engine.raiseSession(s, SessionState::Connected);
        engine.deliver();
        return s;
    }

    // Picture13 is enabled in both layouts; for the other five controls, each one enabled in the
    // idle layout is disabled in the in-call layout and the other way round.
    bool idleLayout() const
    {
        return b("Picture6")->isEnabled() && b("Picture16")->isEnabled() && b("Picture17")->isEnabled()
            && b("Picture13")->isEnabled() && w->cmbPhoneNo1()->isEnabled() && !b("Picture8")->isEnabled();
    }
    bool inCallLayout() const
    {
        return !b("Picture6")->isEnabled() && !b("Picture16")->isEnabled() && !b("Picture17")->isEnabled()
            && b("Picture13")->isEnabled() && !w->cmbPhoneNo1()->isEnabled() && b("Picture8")->isEnabled();
    }
    // The lines the recent-calls file holds, as written when a call ends.
    QStringList historyLines() { return history.ReadRecentCalls(); }
};

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name, read there with QFETCH.
class TestFrmSoftphone : public QObject {
    Q_OBJECT
private slots:
    // Why the call ended: on the status line's tooltip and in what a screen reader
    // reads of it, beside the status word, until the next call.
    void whyTheCallEndedIsOnTheStatusLine()
    {
        Window p;
        p.startRegistered();
        p.w->show();
        auto s = p.call("0044201234567");
        QVERIFY(s);
        // Built by hand so that it carries a disconnect status, and handed straight to the
        // engine's handler without deliver(); the test expects 402 to give a tooltip starting with
        // No credit left.
        rtc::Event end;
        end.type = rtc::EventType::SessionStateChange;
        end.sessionState = SessionState::Disconnected;
        end.session = s;
        end.disconnectStatus = 402;
        // The session's own state is set to match the event before the handler runs.
        s->state = SessionState::Disconnected;
        p.engine.handler(end);
        QCOMPARE(p.w->lblMsg()->text(), status::Disconnected);
        QVERIFY(p.w->lblMsg()->toolTip().startsWith("No credit left"));
        // The accessible description is the word Status followed by the tooltip; with no tooltip
        // it is Status alone, as checked at the end.
        QCOMPARE(p.w->lblMsg()->accessibleDescription(), "Status: " + p.w->lblMsg()->toolTip());
        // A new incoming call counts as the next call, which clears the reason.
        p.engine.raiseIncoming();
        p.engine.deliver();
        QCOMPARE(p.w->lblMsg()->toolTip(), QString());
        QCOMPARE(p.w->lblMsg()->accessibleDescription(), QStringLiteral("Status"));
    }

    // Mute: the microphone mark clicked, Ctrl+M, the menu; only during a call, and
    // let go with it. The mark's accessible name says which it is.
    void muteFromTheFaceAndTheKeyboard()
    {
        Window p;
        p.startRegistered();
        p.w->show();
        // geometry() is in the parent's coordinates, so its centre is used as a point of picture1,
        // and the click reaches the mark through the window.
        const QPoint mark = p.w->muteMark()->geometry().center();
        // Clicked with no call, the mark must leave the phone unmuted.
        userinput::click(p.w->picture1(), mark);
        QVERIFY(!p.phone->muted());  // no call
        auto s = p.connectedCall();
        userinput::click(p.w->picture1(), mark);
        QVERIFY(p.phone->muted() && s->muted);
        QCOMPARE(p.w->muteMark()->accessibleName(), QStringLiteral("Microphone muted"));
        QVERIFY(p.w->mnuMute()->isChecked());
        // Ctrl+M undoes the click's mute, both on the phone and on the fake session.
        userinput::key(p.w.get(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(!p.phone->muted() && !s->muted);
        QCOMPARE(p.w->muteMark()->accessibleName(), QStringLiteral("Mute microphone"));
        {
            // A key QTest cannot name: sent as the desktop delivers it, to the focus widget.
            QWidget* target = userinput::keyTarget(p.w.get());
            QVERIFY(target);
            // Qt::Key_MicMute turns mute back on after Ctrl+M turned it off.
            QKeyEvent micMute(QEvent::KeyPress, Qt::Key_MicMute, Qt::NoModifier);
            QApplication::sendEvent(target, &micMute);
        }
        QVERIFY(p.phone->muted());
        // Hold from the keyboard: the status line keeps "Connected".
        userinput::key(p.w.get(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(p.phone->onHold() && s->held);
        QCOMPARE(p.w->lblMsg()->text(), status::Connected);
        // The line-quality mark shows during the call and is hidden once the call ends.
        QVERIFY(p.w->lineQuality()->isVisible());
        // Ending the call must drop both mute and hold and disable their menu items.
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QVERIFY(!p.phone->muted() && !p.phone->onHold());
        QVERIFY(!p.w->mnuMute()->isEnabled() && !p.w->mnuHold()->isEnabled());
        QVERIFY(!p.w->lineQuality()->isVisible());
        QCOMPARE(p.w->muteMark()->accessibleName(), QStringLiteral("Mute microphone"));
    }

    // A headset's buttons, as the desktop delivers them to the focused window:
    // pick up answers a ringing call, hang up ends it; the kernel's phone keys
    // come as keysyms Qt leaves unnamed.
    void headsetKeysAnswerAndEnd_data()
    {
        // Each row gives a Qt key and a native keysym; rows with a named Qt key leave the keysym
        // at 0, and the last row has only keysyms, with Qt::Key_unknown.
        QTest::addColumn<int>("answerKey");
        QTest::addColumn<quint32>("answerSym");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<quint32>("endSym");
        QTest::newRow("call keys") << int(Qt::Key_Call) << 0u << int(Qt::Key_Hangup) << 0u;
        // The same key both answers and ends, so its effect depends on whether a call is ringing
        // or connected.
        QTest::newRow("XF86Phone toggles") << int(Qt::Key_Phone) << 0u << int(Qt::Key_Phone) << 0u;
        QTest::newRow("KEY_PICKUP_PHONE, KEY_HANGUP_PHONE")
            << int(Qt::Key_unknown) << 0x100811bdu << int(Qt::Key_unknown) << 0x100811beu;
    }
    void headsetKeysAnswerAndEnd()
    {
        QFETCH(int, answerKey);
        QFETCH(quint32, answerSym);
        QFETCH(int, endKey);
        QFETCH(quint32, endSym);
        Window p;
        p.startRegistered();
        p.w->show();
        // Sends a raw key press carrying the keysym as its native virtual key, as the desktop
        // would, to whatever has the focus.
        const auto press = [&p](int k, quint32 sym) {
            QWidget* target = userinput::keyTarget(p.w.get());
            QVERIFY(target);
            QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, 0, sym, 0);
            QApplication::sendEvent(target, &down);
        };
        auto s = p.engine.raiseIncoming();
        p.engine.deliver();
        // answered counts answer requests: exactly one is expected from one press.
        press(answerKey, answerSym);
        QCOMPARE(s->answered, 1);
        // The call is connected before the end key, which must end it exactly once with the Normal
        // reason.
        p.engine.raiseSession(s, SessionState::Connected);
        p.engine.deliver();
        press(endKey, endSym);
        QCOMPARE(s->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Normal});
    }

    // An encrypted call says so where a person looks and a screen reader reads;
    // the status line's word stays. A server whose certificate failed its check
    // is named in a message, once.
    void encryptionAndTheServersCertificateAreTold()
    {
        Window p;
        p.startRegistered();
        p.w->show();
        auto s = p.connectedCall();
        // A media start event that reports encryption, handed straight to the engine's handler.
        rtc::Event media;
        media.type = rtc::EventType::Media;
        media.mediaEventType = rtc::MediaEventType::Started;
        media.mediaEncrypted = true;
        p.engine.handler(media);
        QCOMPARE(p.w->lblMsg()->text(), status::Connected);
        QCOMPARE(p.w->lblMsg()->toolTip(), QStringLiteral("This call is encrypted."));
        QCOMPARE(p.w->lblMsg()->accessibleDescription(), QStringLiteral("Status: This call is encrypted."));
        // Ending the call removes the encryption note from the description.
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.w->lblMsg()->accessibleDescription(), QStringLiteral("Status"));

        // A registration refused with a problem text: the status line shows NotRegistered, and the
        // notifier gets exactly that text as a single notice.
        rtc::Event refused;
        refused.type = rtc::EventType::RegistrationStateChange;
        refused.registrationState = RegistrationState::NotRegistered;
        refused.registrationProblem =
            QStringLiteral("Could not register with sip.test.invalid over TLS: its certificate has expired.");
        p.engine.handler(refused);
        QCOMPARE(p.w->lblMsg()->text(), status::NotRegistered);
        QCOMPARE(p.notifier.texts(), QStringList{refused.registrationProblem});
    }

    // Calls missed while the window was away are counted on the tray icon's tip
    // until the window is seen again.
    void missedCallsCountedOnTheTray()
    {
        Window p;
        p.startRegistered();
        p.w->show();
        // false puts the window into the tray, so the calls below count as missed.
        p.w->tray()->NoSysIcon(false);  // into the tray
        for (int i = 0; i < 2; ++i) {
            // Each incoming call ends unanswered, so two are counted.
            auto s = p.engine.raiseIncoming();
            p.engine.raiseSession(s, SessionState::Disconnected);
            p.engine.deliver();
        }
        QCOMPARE(p.w->tray()->icon().toolTip(), QStringLiteral("Softphone: 2 missed calls"));
        p.w->tray()->NoSysIcon(true);
        p.w->activateWindow();
        // QTRY_COMPARE polls, because window activation is asynchronous and the tip changes only
        // after it.
        QTRY_COMPARE(p.w->tray()->icon().toolTip(), QStringLiteral("Softphone"));
    }

    // Start-up shows the login once and keeps Not Logged In on the status line until the fake
    // server registers; the window is 297 by 436, and one profile is made from the scripted login.
    void startUpShowsTheLoginAndTheIdleWindow()
    {
        Window p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        QCOMPARE(p.dialogs.loginsShown, 1);
        QCOMPARE(p.w->lblMsg()->text(), status::NotLoggedIn);
        QCOMPARE(p.w->size(), QSize(297, 436));
        QVERIFY(p.idleLayout());
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        p.engine.raiseRegistration(RegistrationState::Registered);
        p.engine.deliver();
        QCOMPARE(p.w->lblMsg()->text(), status::ReadyToCall);
    }

    // A login dialog that answers Exited makes startUp return false and leaves the window closed,
    // with closedByLogin set.
    void exitInLoginClosesTheWindow()
    {
        Window p;
        p.dialogs.loginScript = [] { return LoginOutcome::Exited; };
        QVERIFY(!p.w->startUp());
        QVERIFY(p.w->closedByLogin());
        QVERIFY(!p.w->isVisible());
    }

    // The window shows the call as the phone runs it: layouts, status, number,
    // the hidden credit labels.
    void theWindowFollowsACall()
    {
        Window p;
        p.startRegistered();
        auto s = p.call("0044201234567");
        QVERIFY(p.inCallLayout());
        p.engine.raiseSession(s, SessionState::InProgress);
        p.engine.deliver();
        QCOMPARE(p.w->lblMsg()->text(), status::InProgress);
        p.engine.raiseSession(s, SessionState::Connected);
        p.engine.deliver();
        QCOMPARE(p.w->lblMsg()->text(), status::Connected);
        // One tick of the phone's timer puts a credit time on the window; the test expects it to
        // read 00:00:00.
        p.phone->tick();
        QCOMPARE(p.w->timeMsg()->text(), QStringLiteral("Credit Time 00:00:00"));
        for (const char* key : {"Picture20", "Picture35", "Picture36", "Picture37"}) {
            QVERIFY(p.b(key)->isEnabled());  // the keypad stays usable in a call
            p.b(key)->click();
        }
        // DTMF codes for 1, *, 0 and #: star is sent as 10 and hash as 11, and each key is also
        // appended to the number in the box.
        QCOMPARE(p.engine.dtmfSent, (QVector<int>{1, 10, 0, 11}));
        QCOMPARE(p.w->cmbPhoneNo1()->currentText(), QStringLiteral("00442012345671*0#"));
        // Clicking the end button records the call in the history at once, before the engine
        // reports the disconnect; the expected line is the number with its appended keys and a
        // duration of 0:0:1.
        p.b("Picture8")->click();
        QCOMPARE(p.historyLines(), QStringList{"00442012345671*0#--Duration: 0:0:1"});
        p.engine.raiseSession(s, SessionState::Disconnected);
        p.engine.deliver();
        // After the disconnect the credit labels hold a single space and the idle layout returns.
        QCOMPARE(p.w->lblMsg()->text(), status::Disconnected);
        QCOMPARE(p.w->timeMsg()->text(), QStringLiteral(" "));
        QCOMPARE(p.w->lblBalance()->text(), QStringLiteral(" "));
        QVERIFY(p.idleLayout());
    }

    void clearButtonEmptiesTheBoxAndPutsTheCaretThere()
    {
        Window p;
        p.startRegistered();
        // Shows and activates the window before typing, so that a missing focus target fails here
        // rather than inside keys().
        QVERIFY(userinput::keyTarget(p.w.get()));
        userinput::keys(p.w.get(), "999");
        userinput::click(p.b("Picture16"));
        QCOMPARE(p.w->cmbPhoneNo1()->currentText(), QString());
        QCOMPARE(p.w->lblMsg()->text(), QStringLiteral("Ready To Call..."));
        // After the clear button empties the box, the focus must be back on the box.
        QVERIFY(p.w->cmbPhoneNo1()->hasFocus());
    }

    // The Login As menu item registers again: the engine gets a second profile, named after the
    // newly scripted account 2002. Compare loginButtonDoesNotReRegister.
    void menuLoginAsRegistersAgain()
    {
        Window p;
        p.startRegistered("1001", "pw");
        p.userLogsIn("2002", "other");
        p.w->mnuLoginAs()->trigger();
        QCOMPARE(p.engine.profilesCreated.size(), 2);
        QVERIFY(p.engine.profilesCreated.last().contains("name=\"2002\""));
    }

    // The close button runs the phone's exit sequence (its rules are tested on the
    // phone): the active call ends, an unsaved account is erased, the window goes.
    void closeButtonRunsTheExitSequence()
    {
        Window p;
        p.startRegistered();
        // An account saved as no must be erased on exit, together with its password.
        account::write(p.settings, account::Save, "no");
        auto s = p.connectedCall();
        p.w->show();
        p.b("Picture40")->click();
        // The active call ends with the Shutdown reason, not Normal.
        QCOMPARE(s->terminations, QVector<rtc::TerminateReason>{rtc::TerminateReason::Shutdown});
        QVERIFY(!p.settings.has(account::Account));
        QVERIFY(!p.settings.has(account::Password));
        QVERIFY(!p.w->isVisible());
    }

    // A key typed while the number is being dialled changes nothing: the box is
    // disabled and the keypad waits.
    void keysWhileDialling()
    {
        // A gap of 50 ms between dial tones keeps the phone dialling long enough for the typed 9
        // to arrive; the ten tones are the dialled digits, with none for the 9.
        Window p(50);
        p.startRegistered();
        p.w->setNumber("1234567890");
        p.b("Picture6")->click();
        QVERIFY(p.phone->dialling());
        userinput::keys(p.w.get(), "9");
        QVERIFY(p.dialled());
        QCOMPARE(p.phone->number(), QStringLiteral("1234567890"));
        QCOMPARE(p.tones.played.size(), 10);
    }

    // setNumber is what other dialogs use; it writes both the box and the phone's number even
    // while the box is disabled during a call.
    void dialogsWriteTheNumberBoxEvenDuringACall()
    {
        Window p;
        p.startRegistered();
        p.connectedCall("111");
        QVERIFY(!p.w->cmbPhoneNo1()->isEnabled());
        p.w->setNumber("5550100");  // what the recent-calls dialog does on a double-click
        QCOMPARE(p.w->cmbPhoneNo1()->currentText(), QStringLiteral("5550100"));
        QCOMPARE(p.phone->number(), QStringLiteral("5550100"));
    }

    // Each row gives the typed text, the resulting number, the key tones and the refusals. For
    // example, +44 20 keeps the four digits 4420 with four tones, while the plus and the blank are
    // refused with one notice each.
    void numberBoxKeyFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tones");
        QTest::addColumn<int>("refused");
        QTest::newRow("keypad characters") << "1*#09"
                                           << "1*#09" << 5 << 0;
        QTest::newRow("a letter is dropped") << "12a3"
                                             << "123" << 3 << 1;
        QTest::newRow("plus and blank") << "+44 20"
                                        << "4420" << 4 << 2;
    }

    // Keys typed where the focus really is (the combo box), not into its line edit.
    void numberBoxKeyFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, tones);
        QFETCH(int, refused);
        Window p;
        p.startRegistered();
        userinput::keys(p.w.get(), typed);
        QCOMPARE(p.phone->number(), text);
        QCOMPARE(p.tones.played.size(), tones);
        // QStringList(refused, text) repeats the refusal message refused times, so each bad
        // character gives one notice.
        QCOMPARE(p.notifier.texts(), QStringList(refused, "Numbers 0 to 9 only, please!"));
        for (const fake::Notice& n : p.notifier.notices) {
            QCOMPARE(n.caption, QStringLiteral("Input Error"));
            QCOMPARE(n.icon, NoticeIcon::Warning);
            QCOMPARE(n.owner, p.w.get());
        }
    }

    // Backspace removes the last digit with no tone and no notice: the two tones come from typing
    // 12.
    void backspaceEditsWithoutATone()
    {
        Window p;
        p.startRegistered();
        userinput::keys(p.w.get(), "12");
        userinput::key(p.w.get(), Qt::Key_Backspace);
        QCOMPARE(p.phone->number(), QStringLiteral("1"));
        QCOMPARE(p.tones.played.size(), 2);
        QVERIFY(p.notifier.notices.isEmpty());
    }

    // Select all, copy, cut, undo and redo (Ctrl+Shift+Z) act on the box as in any line edit; cut
    // empties the number, undo brings 5551234 back, and redo empties it again.
    void editingShortcutsKeepTheirMeaning()
    {
        Window p;
        p.startRegistered();
        userinput::keys(p.w.get(), "5551234");
        userinput::key(p.w.get(), Qt::Key_A, Qt::ControlModifier);
        userinput::key(p.w.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("5551234"));
        userinput::key(p.w.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(p.phone->number(), QString());
        userinput::key(p.w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(p.phone->number(), QStringLiteral("5551234"));
        userinput::key(p.w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(p.phone->number(), QString());
        QVERIFY(p.notifier.notices.isEmpty());
        QCOMPARE(p.tones.played.size(), 7);  // only the typed digits sounded
    }

    // A 9 is typed first, so every expected text starts with it. Separators and a trailing line
    // break are dropped, and a leading plus becomes 00: +1 (555) 010-0199 gives 9 followed by
    // 0015550100199. A plus inside the number, or any letter, refuses the whole paste, which
    // leaves 9 and one notice.
    void pasteIsTakenOnlyWhenItIsANumber_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refused");
        QTest::newRow("digits and keys") << "0044*20#"
                                         << "90044*20#" << 0;
        QTest::newRow("written with separators") << "555-12.34"
                                                 << "95551234" << 0;
        QTest::newRow("a trailing line break") << "5551234\n"
                                               << "95551234" << 0;
        QTest::newRow("the global form") << "+1 (555) 010-0199"
                                         << "90015550100199" << 0;
        QTest::newRow("a plus inside") << "555+1234"
                                       << "9" << 1;
        QTest::newRow("a letter") << "call 555"
                                  << "9" << 1;
    }

    void pasteIsTakenOnlyWhenItIsANumber()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(int, refused);
        Window p;
        p.startRegistered();
        userinput::keys(p.w.get(), "9");
        QGuiApplication::clipboard()->setText(clipboard);
        // Ctrl+V goes to the focused box, as a user's paste would.
        userinput::key(p.w.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(p.phone->number(), text);
        QCOMPARE(p.notifier.texts(), QStringList(refused, "Numbers 0 to 9 only, please!"));
        QCOMPARE(p.tones.played.size(), 1);  // a paste gives no tones
    }

    // Return dials only from ten characters on: nine does nothing, while ten and thirteen dial.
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
        Window p;
        p.startRegistered();
        userinput::keys(p.w.get(), number);
        // The tones from typing are cleared, so only the tones played by dialling are counted
        // after Return.
        p.tones.played.clear();
        userinput::key(p.w.get(), Qt::Key_Return);
        QVERIFY(p.dialled());
        QCOMPARE(p.engine.sessionsCreated.size(), dials ? 1 : 0);
        // The participant is the number at the test server, followed by a display name after the
        // bar.
        if (dials)
            QCOMPARE(p.engine.sessions.last()->participants,
                     QStringList{"sip:" + number + "@" + kServer + "|Any Name"});
        // Dialling plays one tone for each character of the number.
        QCOMPARE(p.tones.played.size(), dials ? number.size() : 0);
        QCOMPARE(p.phone->number(), number);
        QCOMPARE(p.w->cmbPhoneNo1()->count(), 0);  // the drop-down list stays empty
        QVERIFY(p.notifier.notices.isEmpty());
    }

    // During a call the number box is disabled; typed keypad characters still act
    // as the keypad does: DTMF, appended to the number.
    void keysTypedDuringACallSendDtmf()
    {
        Window p;
        p.startRegistered();
        p.connectedCall("555");
        // Tones are cleared after the call connects, so only in-call keys could add any; none are
        // expected, only DTMF.
        p.tones.played.clear();
        userinput::keys(p.w.get(), "1*0#");
        QCOMPARE(p.engine.dtmfSent, (QVector<int>{1, 10, 0, 11}));
        QVERIFY(p.tones.played.isEmpty());
        // The typed keys are appended to the dialled 555.
        QCOMPARE(p.phone->number(), QStringLiteral("5551*0#"));
        userinput::keys(p.w.get(), "x");  // nothing else reacts to other keys in a call
        QVERIFY(p.notifier.notices.isEmpty());
    }

    // ---- commands ------------------------------------------------------------------
    void tuningWizard_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("works") << false;
        QTest::newRow("fails") << true;
    }

    // The tuning button and the Tuning Wizard menu item each ask the engine for the wizard, two
    // requests in all; when the fake is set to fail that call, each request gives one Error
    // notice.
    void tuningWizard()
    {
        QFETCH(bool, fails);
        Window p;
        p.startRegistered();
        if (fails)
            p.engine.failing.insert("InvokeTuningWizard");
        p.b("Picture13")->click();
        p.w->mnuVOICE()->trigger();
        QCOMPARE(p.engine.tuningParents.size(), 2);
        const QStringList expected = fails ? QStringList{"Error", "Error"} : QStringList{};
        QCOMPARE(p.notifier.texts(), expected);
    }

    // Picture11 and Picture3 open the phone book and recent-calls dialogs once each, and Picture4
    // opens the page set in the Window constructor; the menu texts keep their & mnemonic marks.
    void dialogsAndWebPage()
    {
        Window p;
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

    void controlsAreNamedForAssistiveTools()
    {
        Window p;
        p.startRegistered();
        const auto accessible = [](QWidget* w, QAccessible::Text t) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(t) : QString();
        };
        // Every ImageButton in the window must have a non-empty accessible name; on failure the
        // button's object name is printed.
        for (ImageButton* b : p.w->findChildren<ImageButton*>())
            QVERIFY2(!accessible(b, QAccessible::Name).isEmpty(), qPrintable(b->objectName()));
        QCOMPARE(accessible(p.b("Picture6"), QAccessible::Name), QStringLiteral("Call"));
        QCOMPARE(accessible(p.b("Picture35"), QAccessible::Name), QStringLiteral("Star"));
        // The status line is read as what it shows.
        QCOMPARE(accessible(p.w->lblMsg(), QAccessible::Name), status::ReadyToCall);
        // A Rejected registration changes the status text, and the accessible name follows it.
        p.engine.raiseRegistration(RegistrationState::Rejected);
        p.engine.deliver();
        QCOMPARE(accessible(p.w->lblMsg(), QAccessible::Name), status::Rejected);
        QCOMPARE(accessible(p.w->lblMsg(), QAccessible::Description), QStringLiteral("Status"));
        // The status line's place and size in the window are fixed.
        QCOMPARE(p.w->lblMsg()->geometry(), QRect(72, 59, 137, 17));
    }

    // Each row pairs a control's object name with the accessible description it must have, which
    // is its tooltip text.
    void tooltipsAreTheButtonsDescriptions_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("tip");
        QTest::newRow("call") << "Picture6"
                              << "Click to Make Call";
        QTest::newRow("phone book") << "Picture11"
                                    << "SoftPhone Book";
        QTest::newRow("login") << "Picture2"
                               << "Login Server";
        QTest::newRow("recent") << "Picture3"
                                << "Recent Call";
        QTest::newRow("clear") << "Picture16"
                               << "Clear Current Number";
        QTest::newRow("end") << "Picture8"
                             << "Click to End Call";
        QTest::newRow("tuning") << "Picture13"
                                << "Audio Wizard";
        QTest::newRow("tray") << "Picture41"
                              << "Hide Application to System Tray";
        QTest::newRow("close") << "Picture40"
                               << "Close and Exit Application";
        QTest::newRow("banner") << "Picture4"
                                << "Welcome To Quorvix";
        QTest::newRow("number box") << "cmbPhoneNo1"
                                    << "Include International Country Code";
    }

    void tooltipsAreTheButtonsDescriptions()
    {
        QFETCH(QString, control);
        QFETCH(QString, tip);
        Window p;
        p.startRegistered();
        auto* w = p.w->findChild<QWidget*>(control);
        QVERIFY(w);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Description), tip);
        // The description must match, and the name must not be empty.
        QVERIFY(!a->text(QAccessible::Name).isEmpty());
    }

    // No login here: the menus exist from construction. The & marks are removed before the check,
    // so a text made only of a mnemonic mark counts as empty.
    void menusHaveNamedItems()
    {
        Window p;
        for (QMenu* menu : {p.w->mnuSettings(), p.w->trayMenu()}) {
            for (QAction* action : menu->actions())
                QVERIFY(action->isSeparator() || !action->text().remove('&').trimmed().isEmpty());
        }
    }

    // Closing through the window system, rather than with the close button, runs the same exit
    // sequence: the window hides and an account saved as no is erased.
    void windowSystemCloseRunsTheExitSequence()
    {
        Window p;
        p.startRegistered();
        account::write(p.settings, account::Save, "no");
        p.w->show();
        p.w->close();
        QVERIFY(!p.w->isVisible());
        QVERIFY(!p.settings.has(account::Account));
    }

    // The login button shows the dialog again and saves the new account 2002 to the settings, but
    // creates no second profile, unlike the Login As menu item.
    void loginButtonDoesNotReRegister()
    {
        Window p;
        p.startRegistered("1001", "pw");
        p.userLogsIn("2002", "other");
        p.b("Picture2")->click();
        QCOMPARE(p.dialogs.loginsShown, 2);
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        QCOMPARE(p.settings.get("Account", "Parameters", "Validation", ""), QStringLiteral("2002"));
    }
};

QTEST_MAIN(TestFrmSoftphone)
#include "tst_frmsoftphone.moc"
