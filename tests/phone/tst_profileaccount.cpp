#include "phone/AccountText.h"
#include "phone/CallStatus.h"
#include "tests/support/RulesKit.h"
#include "phone/Phone.h"

#include <QTest>

namespace {

QString digits(int n)
{
    return QString(n, QLatin1Char('7'));
}

}  // namespace

// A saved account is checked before it reaches the engine: what the login
// dialog's account field could not have produced is refused with a message.
class TestProfileAccount : public QObject {
    Q_OBJECT
private slots:
    void accountProblem_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("usable");
        QTest::newRow("digits") << "1001" << true;
        QTest::newRow("fifteen, the field's limit") << digits(15) << true;
        QTest::newRow("letters and marks, as typed") << "10a-b.C_~" << true;
        QTest::newRow("XML's own characters") << "a&b'c" << true;
        QTest::newRow("blanks") << " 10 a-b " << false;
        QTest::newRow("accented letters") << QString::fromUtf8("Jürgen") << false;
        QTest::newRow("a character beyond the basic plane") << QString::fromUtf8("1\xF0\x9F\x98\x80") << false;
        QTest::newRow("at sign") << "10@1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("sixteen") << digits(16) << false;
        QTest::newRow("a hundred thousand digits") << digits(100000) << false;
        QTest::newRow("nul") << QStringLiteral("10") + QChar(0) + QStringLiteral("1") << false;
        QTest::newRow("tab") << "10\t1" << false;
        QTest::newRow("line break") << "10\r\n1" << false;
        QTest::newRow("escape") << "10\x1b[1" << false;
        QTest::newRow("delete") << "10\x7f" << false;
        QTest::newRow("a lone surrogate") << QStringLiteral("10") + QChar(0xD800) << false;
        QTest::newRow("right-to-left override") << QStringLiteral("10") + QChar(0x202E) << false;
    }
    void accountProblem()
    {
        QFETCH(QString, account);
        QFETCH(bool, usable);
        QCOMPARE(account::accountProblem(account).isEmpty(), usable);
    }

    // At start-up and at every login, a saved account that fails the check creates
    // no profile and says why; nothing registers.
    void savedAccountRefused_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("said");
        QTest::newRow("a hundred thousand digits") << digits(100000) << "longer than 15 characters";
        QTest::newRow("control characters")
            << QStringLiteral("10") + QChar(0) + QStringLiteral("\x01") << "cannot be typed";
        QTest::newRow("empty") << ""
                               << "No account number";
        QTest::newRow("not a SIP user part") << "1001@1.example"
                                             << "cannot hold \"@\"";
    }
    void savedAccountRefused()
    {
        QFETCH(QString, account);
        QFETCH(QString, said);
        fake::RulesKit kit;
        // The dialog is dismissed by the window system: what is stored is read as it is.
        kit.saved.write(ISavedAccount::Setting::Account, account);
        kit.saved.write(ISavedAccount::Setting::Password, "pw");
        kit.dialogs.loginScript = [] { return LoginOutcome::Dismissed; };
        Phone phone(kit.phoneServices());
        QStringList messages;
        QObject::connect(&phone, &Phone::message,
                         [&messages](const QString& text, const QString&, NoticeIcon) { messages.append(text); });
        phone.reset();  // as the window does at start-up
        QVERIFY(phone.logIn());
        QVERIFY(kit.engine.profilesCreated.isEmpty());
        QCOMPARE(phone.status(), status::NotLoggedIn);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(said), qPrintable(messages.first()));

        // Logging in again with a good account registers as before.
        kit.userLogsIn("1001", "pw");
        QVERIFY(phone.loginAs());
        QCOMPARE(kit.engine.profilesCreated.size(), 1);
        QVERIFY(kit.engine.profilesCreated.first().contains("account=\"1001\""));
        QCOMPARE(messages.size(), 1);
    }
};

QTEST_MAIN(TestProfileAccount)
#include "tst_profileaccount.moc"
