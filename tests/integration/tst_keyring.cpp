// The password in a real Secret Service (GNOME keyring in a private D-Bus
// session), never in the settings file. Runs under with-keyring.sh.
#include "AccountSettings.h"
#include "IniSettingsStore.h"
#include "LibsecretStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs secret-tool, waits up to 10 s and returns its standard output; an empty string means
// nothing was found, or the tool failed or did not finish in time.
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
        // Quotes, a non-ASCII letter, angle brackets, an ampersand and an apostrophe check that
        // the password survives the keyring unchanged.
        const QString password = QStringLiteral("p\"ä<s>&w'rd");
        {
            IniSettingsStore store(ini, std::make_unique<LibsecretStore>(),
                                   [&](const QString& t) { notices.append(t); });
            account::write(store, account::Password, password);
            account::write(store, account::Account, "1001");
        }
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join('\n')));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QVERIFY(file.contains("1001"));
        // The account number is in the file but not even the password's last two characters are.
        QVERIFY(!file.contains("rd"));
        QCOMPARE(secretTool({"lookup", "application", "Password"}), password);

        // A second store on the same file must read the password back from the keyring; erasing it
        // there must also remove the keyring entry.
        IniSettingsStore reopened(ini, std::make_unique<LibsecretStore>(), {});
        QCOMPARE(account::read(reopened, account::Password), password);
        reopened.erase(account::Password);
        QCOMPARE(secretTool({"lookup", "application", "Password"}), QString());
        QCOMPARE(account::read(reopened, account::Password), QString());
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
