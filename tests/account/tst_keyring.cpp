// The password in a real Secret Service (GNOME keyring in a private D-Bus
// session), never in the settings file. Runs under with-keyring.sh.
#include "account/AccountSettings.h"
#include "account/IniSettingsStore.h"
#include "account/LibsecretStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString secretTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private slots:
    void passwordGoesToTheKeyring()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        QStringList notices;
        const QString password = QStringLiteral("p\"ä<s>&w'rd");
        {
            IniSettingsStore store(ini, std::make_unique<LibsecretStore>(ini),
                                   [&](const QString& t) { notices.append(t); });
            account::write(store, account::Password, password);
            account::write(store, account::Account, "1001");
            account::write(store, account::Save, "yes");
        }
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join('\n')));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QVERIFY(file.contains("1001"));
        QVERIFY(!file.contains("rd"));
        QCOMPARE(secretTool({"lookup", "application", "Password"}), password);

        IniSettingsStore reopened(ini, std::make_unique<LibsecretStore>(ini), {});
        QCOMPARE(account::read(reopened, account::Password), password);
        reopened.erase(account::Password);
        QCOMPARE(secretTool({"lookup", "application", "Password"}), QString());
        QCOMPARE(account::read(reopened, account::Password), QString());
    }

    // An unticked "Save " box keeps the password in memory only; another
    // settings file (the demo's) has an entry of its own.
    void keyringHoldsOnlySavedPasswordsOfItsOwnSettings()
    {
        QTemporaryDir dir;
        const QString mine = dir.filePath("mine.ini");
        const QString demo = dir.filePath("demo.ini");
        IniSettingsStore own(mine, std::make_unique<LibsecretStore>(mine), {});
        account::write(own, account::Password, "kept-pw");
        account::write(own, account::Save, "yes");
        {
            IniSettingsStore other(demo, std::make_unique<LibsecretStore>(demo), {});
            QCOMPARE(account::read(other, account::Password), QString());
            account::write(other, account::Password, "run-only");
            account::write(other, account::Save, "no");
            QCOMPARE(account::read(other, account::Password), QStringLiteral("run-only"));
        }
        QCOMPARE(secretTool({"lookup", "application", "Password", "settings", demo}), QString());
        QCOMPARE(secretTool({"lookup", "application", "Password", "settings", mine}), QStringLiteral("kept-pw"));
        own.erase(account::Password);
        QCOMPARE(secretTool({"lookup", "application", "Password"}), QString());
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
