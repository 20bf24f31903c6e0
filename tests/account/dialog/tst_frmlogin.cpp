/*
 * Qt Test cases drive the login dialog frmLogin against an in-memory settings store and a notifier
 * that records each message, checking its layout, what it loads from saved settings, what LOGIN
 * and EXIT write, and which keys and account texts it refuses. Most cases build a fresh store,
 * notifier and dialog, act through the dialog's widget accessors or through key presses sent by
 * userinput, then inspect the store's values, the recorded notices and dialog.outcome(). The
 * keyring case runs two IniSettingsStore instances over one temporary ini file and one
 * FakeKeyring::Shared, so the second store reads what the first wrote after the keyring's state
 * has been switched. Cases that type keys show the dialog and wait until it is active first, since
 * key events reach only the focused widget.
 */
#include "account/AccountSettings.h"
#include "account/IniSettingsStore.h"
#include "tests/account/FakeKeyring.h"
#include "tests/support/Fakes.h"
#include "account/dialog/frmLogin.h"
#include "tests/support/UserInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using fake::MemorySettingsStore;

// Registers FakeKeyring::State with Qt's meta-type system so it can be a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(FakeKeyring::State)

namespace {
// Walks the focus chain from w and returns the first widget that takes Tab focus and is not
// hidden, which is where Tab would move; returns nullptr when the walk comes back to w. isHidden
// is used rather than isVisible so the check also works on a dialog that was never shown; the
// hidden txtSip is skipped this way.
QWidget* nextTabStop(QWidget* w)
{
    for (QWidget* n = w->nextInFocusChain(); n != w; n = n->nextInFocusChain())
        if ((n->focusPolicy() & Qt::TabFocus) && !n->isHidden())
            return n;
    return nullptr;
}
}  // namespace
using fake::RecordingNotifier;

class TestFrmLogin : public QObject {
    Q_OBJECT
private slots:
    // Runs on a dialog that is never shown, so only construction-time properties are checked.
    void layoutAndLimits()
    {
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Please Enter Your Pin"));
        QCOMPARE(dialog.txtPassword()->echoMode(), QLineEdit::Password);
        QVERIFY(dialog.txtSip()->isHidden());
        QCOMPARE(dialog.chkbxSaveSettings()->text(), QStringLiteral("Save "));
        QVERIFY(!dialog.cmdLogin()->isDefault() && !dialog.cmdLogin()->autoDefault());
        // The account field sits at a fixed place and size: x 88, y 56, 97 wide and 19 high.
        QCOMPARE(dialog.txtAcctNo()->geometry(), QRect(88, 56, 97, 19));
        // Tab order: account, password, save, LOGIN, EXIT.
        QCOMPARE(nextTabStop(dialog.txtAcctNo()), dialog.txtPassword());
        QCOMPARE(nextTabStop(dialog.txtPassword()), dialog.chkbxSaveSettings());
        QCOMPARE(nextTabStop(dialog.chkbxSaveSettings()), dialog.cmdLogin());
        QCOMPARE(nextTabStop(dialog.cmdLogin()), dialog.cmdExit());
    }

    // Each row gives what is saved before the dialog opens and whether the Save box should then be
    // ticked: ticked whenever any of the three values was found.
    void load_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("sip");
        QTest::addColumn<bool>("checked");
        QTest::newRow("nothing saved") << ""
                                       << ""
                                       << "" << false;
        QTest::newRow("all saved") << "pw"
                                   << "1001"
                                   << "srv" << true;
        QTest::newRow("only a password") << "pw"
                                         << ""
                                         << "" << true;
        QTest::newRow("only the server") << ""
                                         << ""
                                         << "srv" << true;
        // The 15-character limit is for typing: a longer account saved is shown whole.
        QTest::newRow("longer than typing allows") << "pw"
                                                   << "12345678901234567890"
                                                   << "" << true;
    }
    // Only non-empty values are written, so an empty column means the key is absent from the store
    // rather than stored empty.
    void load()
    {
        QFETCH(QString, password);
        QFETCH(QString, account);
        QFETCH(QString, sip);
        QFETCH(bool, checked);
        MemorySettingsStore store;
        if (!password.isEmpty())
            account::write(store, account::Password, password);
        if (!account.isEmpty())
            account::write(store, account::Account, account);
        if (!sip.isEmpty())
            account::write(store, account::Sip, sip);
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        // Each field should show exactly what was saved, including the 20-digit account of the
        // last row.
        QCOMPARE(dialog.chkbxSaveSettings()->isChecked(), checked);
        QCOMPARE(dialog.txtPassword()->text(), password);
        QCOMPARE(dialog.txtAcctNo()->text(), account);
        QCOMPARE(dialog.txtSip()->text(), sip);
    }

    // Typing and pasting stop at 15 characters; what was saved longer stays whole
    // until the user edits it.
    void accountTypingStopsAtFifteen()
    {
        MemorySettingsStore store;
        account::write(store, account::Account, QStringLiteral("12345678901234567890"));
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The account field has the focus as soon as the dialog opens, so the keys below go to it.
        QCOMPARE(QApplication::focusWidget(), dialog.txtAcctNo());
        QCOMPARE(dialog.txtAcctNo()->text(), QStringLiteral("12345678901234567890"));
        // Ctrl+A selects the whole saved account and Delete removes it, so the 20 typed digits
        // start from an empty field and only the first 15 remain.
        userinput::key(&dialog, Qt::Key_A, Qt::ControlModifier);
        userinput::key(&dialog, Qt::Key_Delete);
        userinput::keys(&dialog, "12345678901234567890");
        QCOMPARE(dialog.txtAcctNo()->text(), QStringLiteral("123456789012345"));
    }

    void blankFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "1001"
                                     << "";
        QTest::newRow("no account") << ""
                                    << "pw";
        QTest::newRow("neither") << ""
                                 << "";
    }
    void blankFieldsAreRefused()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.txtAcctNo()->setText(account);
        dialog.txtPassword()->setText(password);
        dialog.cmdLogin()->click();
        // Exactly one notice, the blank message, was raised; the store stays empty and the outcome
        // stays Dismissed.
        QCOMPARE(notifier.texts(), QStringList{frmLogin::BlankMessage});
        QCOMPARE(notifier.notices.first().caption, QStringLiteral("Softphone"));
        QVERIFY(store.values.isEmpty());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Dismissed);
    }

    // When the keyring gives no saved password, the field stays empty and the
    // dialog says why, below its buttons and to a screen reader on the field;
    // typing a password puts the note away.
    void emptyPasswordFieldSaysWhy_data()
    {
        // The state the keyring is put in before the second run, the password the field should
        // then hold, and the note expected for it (empty: none).
        QTest::addColumn<FakeKeyring::State>("state");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("note");
        QTest::newRow("unlock prompt dismissed")
            << FakeKeyring::State::Locked << QString() << IniSettingsStore::keyringLockedText();
        QTest::newRow("no keyring") << FakeKeyring::State::Down << QString() << IniSettingsStore::noKeyringToReadText();
        // Only when the keyring answers is the password restored, and then no note is expected.
        QTest::newRow("keyring answers") << FakeKeyring::State::Answers << "pw-1001" << QString();
    }
    void emptyPasswordFieldSaysWhy()
    {
        QFETCH(FakeKeyring::State, state);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        // The keyring's contents outlive both stores, so what the first store writes is there for
        // the second.
        FakeKeyring::Shared keyring;
        {
            // The first store, in its own scope, writes the server, password, account and Save
            // flag as a previous run would; it is destroyed before the second store opens the same
            // ini file.
            IniSettingsStore earlierRun(ini, std::make_unique<FakeKeyring>(keyring), {});
            earlierRun.setAccountServer("sip.example.net");
            account::write(earlierRun, account::Password, "pw-1001");
            account::write(earlierRun, account::Account, "1001");
            account::write(earlierRun, account::Save, "yes");
        }
        // The state is changed only after those writes, so the password was stored while the
        // keyring answered.
        keyring.state = state;
        IniSettingsStore store(ini, std::make_unique<FakeKeyring>(keyring), {});
        // Given the same server as the first run.
        store.setAccountServer("sip.example.net");
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.show();
        QCOMPARE(dialog.txtAcctNo()->text(), QStringLiteral("1001"));
        // Compared with the "password" column of the current row: empty for Locked and Down,
        // "pw-1001" for Answers.
        QTEST(dialog.txtPassword()->text(), "password");
        QLabel* label = dialog.lblPasswordNote();
        // The note label is visible exactly when a note is expected, and the same text is the
        // field's accessible description.
        QCOMPARE(label->isVisible(), !note.isEmpty());
        QCOMPARE(dialog.txtPassword()->accessibleDescription(), note);
        // The explanation is given on the dialog only, never as a message through the notifier.
        QVERIFY(notifier.notices.isEmpty());
        if (note.isEmpty())
            return;
        QCOMPARE(label->text(), note);
        // On the face, under the buttons, and the whole sentence fits.
        QVERIFY(label->geometry().top() >= dialog.cmdExit()->geometry().bottom());
        // The label's whole rectangle lies inside the 216 by 228 face of the dialog.
        QVERIFY(QRect(0, 0, 216, 228).contains(label->geometry()));
        // The height the label needs at its current width is no more than its height, so the
        // wrapped sentence is not cut off; the note is printed if this fails.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(note));
        // Typing into the password field should hide the note and empty the accessible
        // description.
        QTest::keyClicks(dialog.txtPassword(), "typed");
        QVERIFY(!label->isVisible());
        QCOMPARE(dialog.txtPassword()->accessibleDescription(), QString());
    }

    void loginSaves_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("save");
        QTest::newRow("unchecked") << false << "no";
        QTest::newRow("checked") << true << "yes";
    }
    void loginSaves()
    {
        QFETCH(bool, checked);
        QFETCH(QString, save);
        MemorySettingsStore store;
        // A server saved beforehand must come through LOGIN unchanged, although its field is
        // hidden.
        account::write(store, account::Sip, "carried.example");
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        // The leading zero must be kept: the account is stored as text.
        dialog.txtAcctNo()->setText("01001");
        dialog.txtPassword()->setText("  ");  // blanks are text
        dialog.chkbxSaveSettings()->setChecked(checked);
        dialog.cmdLogin()->click();
        QVERIFY(notifier.notices.isEmpty());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::LoggedIn);
        QCOMPARE(account::read(store, account::Account), QStringLiteral("01001"));
        QCOMPARE(account::read(store, account::Password), QStringLiteral("  "));
        QCOMPARE(account::read(store, account::Sip), QStringLiteral("carried.example"));
        // The Save key is written "yes" or "no" according to the box, in both rows.
        QCOMPARE(account::read(store, account::Save), save);
    }

    void exitStoresNothing()
    {
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.txtAcctNo()->setText("1001");
        dialog.txtPassword()->setText("pw");
        dialog.cmdExit()->click();
        // EXIT gives Exited and writes nothing, even with both fields filled.
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Exited);
        QVERIFY(store.values.isEmpty());
    }

    // Neither button is a default or a cancel button: Escape and Enter leave the
    // dialog open wherever the focus is, and nothing is stored.
    void escapeAndEnterDoNothing_data()
    {
        QTest::addColumn<int>("tabs");  // from the account field
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Where the focus should be after the given number of Tab presses from the account field,
        // named by object name.
        const std::pair<int, const char*> places[] = {
            {0, "txtAcctNo"}, {1, "txtPassword"}, {2, "chkbxSaveSettings"}, {3, "cmdLogin"}, {4, "cmdExit"}};
        const std::tuple<const char*, int, int> keys[] = {
            {"Escape", Qt::Key_Escape, Qt::NoModifier},
            {"Return", Qt::Key_Return, Qt::NoModifier},
            {"Enter", Qt::Key_Enter, Qt::NoModifier},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        };
        // Five places times four keys make 20 rows, each named like "Escape in cmdLogin".
        for (const auto& [tabs, focus] : places)
            for (const auto& [name, key, modifiers] : keys)
                QTest::addRow("%s in %s", name, focus) << tabs << QString::fromLatin1(focus) << key << modifiers;
    }
    void escapeAndEnterDoNothing()
    {
        QFETCH(int, tabs);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Account and password are both filled, so an Enter that reached LOGIN would log in and
        // store, which the checks below would catch; Backtab brings the focus back to the account
        // field for counting tabs.
        userinput::keys(&dialog, "1001");
        userinput::key(&dialog, Qt::Key_Tab);
        userinput::keys(&dialog, "pw");
        userinput::key(&dialog, Qt::Key_Backtab);
        for (int i = 0; i < tabs; ++i)
            userinput::key(&dialog, Qt::Key_Tab);
        // Confirms the key below goes to the intended widget before testing it.
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // The int columns are cast back to a key and modifiers for the key press.
        userinput::key(&dialog, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
        // The dialog stays visible, nothing is stored or said, and the typed account is still
        // there.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Dismissed);
        QVERIFY(store.values.isEmpty());
        QVERIFY(notifier.notices.isEmpty());
        QCOMPARE(dialog.txtAcctNo()->text(), QStringLiteral("1001"));
    }

    // The window system's close is closing without a choice: nothing stored.
    void windowSystemCloseIsNoChoice()
    {
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        userinput::keys(&dialog, "1001");
        // Closes through the QWindow, as the window system's close would; true means the close was
        // accepted.
        QVERIFY(dialog.windowHandle()->close());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Dismissed);
        QVERIFY(store.values.isEmpty());
    }

    void passwordShowsStars()
    {
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.show();
        // One Tab from the account field, which has the focus on show, reaches the password field.
        userinput::key(&dialog, Qt::Key_Tab);
        userinput::keys(&dialog, "secret");
        QCOMPARE(dialog.txtPassword()->text(), QStringLiteral("secret"));
        // The field keeps the typed text but shows one star for each of its six characters.
        QCOMPARE(dialog.txtPassword()->displayText(), QStringLiteral("******"));
    }

    // The account becomes the user part of the phone's SIP address. LOGIN takes
    // what can stand there and says what cannot, with the dialog still open.
    void accountsThatFormASipAddress_data()
    {
        QTest::addColumn<QString>("account");
        // Expected text naming the refused character in the message, as written after "cannot
        // hold".
        QTest::addColumn<QString>("refusedCharacter");  // empty: accepted
        QTest::newRow("a PIN") << "1001"
                               << "";
        QTest::newRow("fifteen digits") << "004420123456789"
                                        << "";
        QTest::newRow("leading zeros") << "0001"
                                       << "";
        QTest::newRow("letters") << "Alice7"
                                 << "";
        QTest::newRow("marks") << "a-b_c.d!e~f*'()"
                               << "";
        QTest::newRow("user-unreserved") << "a&b=c+d$e,f;g?/"
                                         << "";
        // A percent sign followed by two hexadecimal digits is accepted; a lone one or one
        // followed by other characters is refused in the rows below.
        QTest::newRow("an escaped character") << "10%2a1"
                                              << "";
        QTest::newRow("a blank inside") << "10 01"
                                        << "a blank";
        QTest::newRow("a leading blank") << " 1001"
                                         << "a blank";
        QTest::newRow("only blanks") << "   "
                                     << "a blank";
        QTest::newRow("at sign") << "1001@evil"
                                 << "\"@\"";
        QTest::newRow("angle bracket") << "10<01"
                                       << "\"<\"";
        QTest::newRow("closing bracket") << "10>01"
                                         << "\">\"";
        QTest::newRow("a lone percent") << "100%"
                                        << "\"%\"";
        QTest::newRow("percent, not hexadecimal") << "10%zz"
                                                  << "\"%\"";
        QTest::newRow("colon") << "10:01"
                               << "\":\"";
        QTest::newRow("quotation mark") << "10\"01"
                                        << "\"\"\"";
        QTest::newRow("hash") << "10#1"
                              << "\"#\"";
        QTest::newRow("backslash") << "10\\1"
                                   << "\"\\\"";
        // The second column is the refused letter in quotation marks, as the message should name
        // it.
        QTest::newRow("a letter outside A to Z")
            << QString::fromUtf8("J\xc3\xbcrgen") << QString::fromUtf8("\"\xc3\xbc\"");
    }
    void accountsThatFormASipAddress()
    {
        QFETCH(QString, account);
        QFETCH(QString, refusedCharacter);
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Each character is typed by itself: ASCII ones as ordinary keys, others as a key event
        // with Key_unknown carrying the character as its text.
        for (const QChar c : account) {
            if (c.unicode() < 0x80)
                userinput::keys(&dialog, QString(c));
            else  // a key of another keyboard layout
                QTest::sendKeyEvent(QTest::Click, userinput::keyTarget(&dialog), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        // Typing is not blocked for any of these texts; acceptance or refusal happens only on
        // LOGIN.
        QCOMPARE(dialog.txtAcctNo()->text(), account);
        userinput::key(&dialog, Qt::Key_Tab);
        userinput::keys(&dialog, "pw");
        userinput::click(dialog.cmdLogin());
        // Accepted rows: no notice, LoggedIn, and the account stored exactly as typed.
        if (refusedCharacter.isEmpty()) {
            QVERIFY2(notifier.notices.isEmpty(), qPrintable(notifier.texts().join('|')));
            QCOMPARE(dialog.outcome(), frmLogin::Outcome::LoggedIn);
            QCOMPARE(account::read(store, account::Account), account);
            return;
        }
        QCOMPARE(notifier.notices.size(), 1);
        const QString said = notifier.texts().first();
        // For the "at sign" row the message must begin with: The account number cannot hold "@":
        // and the rest is free.
        QVERIFY2(said.startsWith("The account number cannot hold " + refusedCharacter + ":"), qPrintable(said));
        QCOMPARE(notifier.notices.first().caption, QStringLiteral("Softphone"));
        // The message is owned by the dialog, which stays open with nothing stored.
        QCOMPARE(notifier.notices.first().owner, &dialog);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Dismissed);
        QVERIFY(store.values.isEmpty());
    }

    // The login dialog's LOGIN takes only what its field could have been typed with.
    void loginRefusesAStoredAccountThatCannotBeTyped()
    {
        fake::MemorySettingsStore store;
        fake::RecordingNotifier notifier;
        // An account holding a control character, written straight to the store rather than typed.
        const QString bad = QStringLiteral("10") + QChar(0x1b) + QStringLiteral("1");
        account::write(store, account::Account, bad);
        account::write(store, account::Password, "pw");
        frmLogin dialog(store, notifier);
        dialog.show();
        dialog.cmdLogin()->click();
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Dismissed);
        QCOMPARE(notifier.notices.size(), 1);
        QVERIFY(notifier.texts().first().contains("cannot be typed"));
        // The refused LOGIN writes nothing, so the Save key is still absent.
        QCOMPARE(account::read(store, account::Save), QString());

        // The same dialog, given a typeable account, logs in afterwards: one refusal does not
        // leave it unusable.
        dialog.txtAcctNo()->setText("1001");
        dialog.cmdLogin()->click();
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::LoggedIn);
        QCOMPARE(account::read(store, account::Account), QStringLiteral("1001"));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot as a test.
QTEST_MAIN(TestFrmLogin)
#include "tst_frmlogin.moc"
