/*
 * Qt Test cases check the login dialog frmLogin against an in-memory settings store and a notifier
 * that records each message: its layout and limits, what it loads from saved settings, the refusal
 * of blank fields, and what LOGIN and EXIT write. Each case builds its own store, notifier and
 * dialog, sets fields and clicks buttons through the dialog's accessors without showing it, then
 * inspects the store's values, the recorded notices and dialog.outcome().
 */
#include "account/AccountSettings.h"
#include "tests/support/Fakes.h"
#include "account/frmLogin.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using fake::MemorySettingsStore;

namespace {
// Returns the next widget in the focus chain that takes Tab focus and is not hidden, or nullptr
// after a full turn back to w; isHidden works on a dialog never shown.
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
    void layoutAndLimits()
    {
        MemorySettingsStore store;
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Please Enter Your Pin"));
        // The account field accepts at most 15 characters.
        QCOMPARE(dialog.txtAcctNo()->maxLength(), 15);
        QCOMPARE(dialog.txtPassword()->echoMode(), QLineEdit::Password);
        QVERIFY(dialog.txtSip()->isHidden());
        QCOMPARE(dialog.chkbxSaveSettings()->text(), QStringLiteral("Save "));
        QVERIFY(!dialog.cmdLogin()->isDefault() && !dialog.cmdLogin()->autoDefault());
        QCOMPARE(dialog.txtAcctNo()->geometry(), QRect(88, 56, 97, 19));
        // Tab order: account, password, save, LOGIN, EXIT.
        QCOMPARE(nextTabStop(dialog.txtAcctNo()), dialog.txtPassword());
        QCOMPARE(nextTabStop(dialog.txtPassword()), dialog.chkbxSaveSettings());
        QCOMPARE(nextTabStop(dialog.chkbxSaveSettings()), dialog.cmdLogin());
        QCOMPARE(nextTabStop(dialog.cmdLogin()), dialog.cmdExit());
    }

    void load_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("sip");
        QTest::addColumn<bool>("checked");
        // The Save box should be ticked whenever any of the three values was saved.
        QTest::newRow("nothing saved") << "" << "" << "" << false;
        QTest::newRow("all saved") << "pw" << "1001" << "srv" << true;
        QTest::newRow("only a password") << "pw" << "" << "" << true;
        QTest::newRow("only the server") << "" << "" << "srv" << true;
    }
    void load()
    {
        QFETCH(QString, password);
        QFETCH(QString, account);
        QFETCH(QString, sip);
        QFETCH(bool, checked);
        MemorySettingsStore store;
        // Only non-empty values are written, so an empty column means the key is absent.
        if (!password.isEmpty())
            account::write(store, account::Password, password);
        if (!account.isEmpty())
            account::write(store, account::Account, account);
        if (!sip.isEmpty())
            account::write(store, account::Sip, sip);
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        QCOMPARE(dialog.chkbxSaveSettings()->isChecked(), checked);
        QCOMPARE(dialog.txtPassword()->text(), password);
        QCOMPARE(dialog.txtAcctNo()->text(), account);
        QCOMPARE(dialog.txtSip()->text(), sip);
    }

    void blankFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "1001" << "";
        QTest::newRow("no account") << "" << "pw";
        QTest::newRow("neither") << "" << "";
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
        // Exactly one notice, the blank message; the store stays empty and the outcome stays
        // Dismissed.
        QCOMPARE(notifier.texts(), QStringList{frmLogin::BlankMessage});
        QCOMPARE(notifier.notices.first().caption, QStringLiteral("Softphone"));
        QVERIFY(store.values.isEmpty());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::Dismissed);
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
        // A server saved beforehand must come through LOGIN unchanged.
        account::write(store, account::Sip, "carried.example");
        RecordingNotifier notifier;
        frmLogin dialog(store, notifier);
        // The leading blank is kept: " 1001" is stored as it was set.
        dialog.txtAcctNo()->setText(" 1001");
        dialog.txtPassword()->setText("  ");  // blanks are text
        dialog.chkbxSaveSettings()->setChecked(checked);
        dialog.cmdLogin()->click();
        QVERIFY(notifier.notices.isEmpty());
        QCOMPARE(dialog.outcome(), frmLogin::Outcome::LoggedIn);
        QCOMPARE(account::read(store, account::Account), QStringLiteral(" 1001"));
        QCOMPARE(account::read(store, account::Password), QStringLiteral("  "));
        QCOMPARE(account::read(store, account::Sip), QStringLiteral("carried.example"));
        // The Save key is written "yes" or "no" according to the box.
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
};

QTEST_MAIN(TestFrmLogin)
#include "tst_frmlogin.moc"
