// The password in a real Secret Service (GNOME keyring in a private D-Bus
// session), never in the settings file. Runs under with-keyring.sh.
#include "account/AccountSettings.h"
#include "account/IniSettingsStore.h"
#include "account/LibsecretStore.h"
#include "account/SecretKey.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Server = QStringLiteral("sip.example.net:5061");

QString run(const QString& program, const QStringList& args,
            QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    QProcess p;
    p.setProcessChannelMode(channels);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString secretTool(const QStringList& args)
{
    return run(QStringLiteral("secret-tool"), args);
}

// The entries' details: secret-tool writes their attributes to its standard
// error, the rest to its standard output.
QString secretToolSearch(const QStringList& attributes)
{
    return run(QStringLiteral("secret-tool"), QStringList{"search", "--all"} + attributes, QProcess::MergedChannels);
}

// Locks the keyring's default collection, as the desktop does after a while or
// on a screen lock. Unlocking it then takes the keyring's own prompt, which here
// cannot come up (no display): as good as dismissed.
void lockDefaultCollection()
{
    const QStringList secrets = {
        "call",    "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
        "--method"};
    const QString alias = run("gdbus", secrets + QStringList{"org.freedesktop.Secret.Service.ReadAlias", "default"});
    const QString path = alias.section(QLatin1Char('\''), 1, 1);
    QVERIFY2(path.startsWith("/org/freedesktop/secrets/collection/"), qPrintable(alias));
    run("gdbus", secrets + QStringList{"org.freedesktop.Secret.Service.Lock", QStringLiteral("['%1']").arg(path)});
}

std::unique_ptr<IniSettingsStore> openStore(const QString& ini)
{
    auto store = std::make_unique<IniSettingsStore>(ini, std::make_unique<LibsecretStore>(ini), nullptr);
    store->setAccountServer(Server);
    return store;
}

// What the login dialog writes on LOGIN, with "Save " ticked.
void logIn(ISettingsStore& store, const QString& number, const QString& password)
{
    account::write(store, account::Password, password);
    account::write(store, account::Account, number);
    account::write(store, account::Sip, QString());
    account::write(store, account::Save, "yes");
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
            store.setAccountServer(Server);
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
        reopened.setAccountServer(Server);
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
        const auto own = openStore(mine);
        logIn(*own, "1001", "kept-pw");
        {
            const auto other = openStore(demo);
            account::write(*other, account::Account, "1001");
            QCOMPARE(account::read(*other, account::Password), QString());
            account::write(*other, account::Password, "run-only");
            account::write(*other, account::Save, "no");
            QCOMPARE(account::read(*other, account::Password), QStringLiteral("run-only"));
        }
        QCOMPARE(secretTool({"lookup", "application", "Password", "settings", demo}), QString());
        QCOMPARE(secretTool({"lookup", "application", "Password", "settings", mine}), QStringLiteral("kept-pw"));
        own->erase(account::Password);
        QCOMPARE(secretTool({"lookup", "application", "Password"}), QString());
    }

    // The entry carries the account and the server (the host in lower case); a
    // lookup for another account or server finds nothing, and the phone offers
    // nothing to another account the file names.
    void passwordKeptWithItsAccountAndServer()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        {
            IniSettingsStore store(ini, std::make_unique<LibsecretStore>(ini), {});
            store.setAccountServer(QStringLiteral("SIP.Example.net:5061"));
            logIn(store, "1001", "pw-1001");
        }
        const QString entry = secretToolSearch({"application", "Password", "settings", ini});
        QVERIFY2(entry.contains("schema = org.softphone.AccountPassword\n"), qPrintable(entry));
        QVERIFY2(entry.contains("attribute.account = 1001\n"), qPrintable(entry));
        QVERIFY2(entry.contains("attribute.server = sip.example.net:5061\n"), qPrintable(entry));
        QCOMPARE(entry.count("attribute.account"), 1);

        LibsecretStore keyring(ini);
        const auto found = [&](const QString& number, const QString& server) {
            const ISecretStore::Lookup lookup =
                keyring.lookup(SecretKey::forAccount(account::Password, number, server));
            return lookup.found == ISecretStore::Found::Yes ? lookup.secret : QStringLiteral("<nothing>");
        };
        QCOMPARE(found("1001", Server), QStringLiteral("pw-1001"));
        QCOMPARE(found("1002", Server), QStringLiteral("<nothing>"));
        QCOMPARE(found("1001", "sip.other.net:5061"), QStringLiteral("<nothing>"));
        QCOMPARE(found("1001", "sip.example.net"), QStringLiteral("<nothing>"));

        const auto other = openStore(ini);
        account::write(*other, account::Account, "1002");
        QCOMPARE(account::read(*other, account::Password), QString());
        QCOMPARE(other->readProblem(account::Password), QString());
        other->erase(account::Password);
    }

    // A password an older version kept under the program's name alone is taken
    // for the account the file names and kept the new way instead.
    void oldPasswordMovesToItsAccount()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Account]\nParameters\\Validation=1001\n[Save]\nParameters\\Validation=yes\n");
        file.close();
        const SecretKey old = SecretKey::shared(account::Password);
        QCOMPARE(LibsecretStore(ini).store(old, "old-pw"), ISecretStore::Stored::Yes);
        QCOMPARE(secretTool({"lookup", "xdg:schema", "org.softphone.Account", "settings", ini}),
                 QStringLiteral("old-pw"));

        QCOMPARE(account::read(*openStore(ini), account::Password), QStringLiteral("old-pw"));
        QCOMPARE(secretTool({"lookup", "xdg:schema", "org.softphone.Account", "settings", ini}), QString());
        const QString entry = secretToolSearch({"application", "Password", "settings", ini});
        QVERIFY2(entry.contains("attribute.account = 1001\n") && entry.contains("attribute.server = " + Server),
                 qPrintable(entry));
        openStore(ini)->erase(account::Password);
    }

    // Last: the keyring stays locked from here on. The prompt to unlock it
    // cannot come up, and the password field is left empty with its reason.
    void lockedKeyringSaysWhyNoPassword()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        logIn(*openStore(ini), "1001", "pw-1001");
        lockDefaultCollection();
        const auto store = openStore(ini);
        QCOMPARE(account::read(*store, account::Password), QString());
        QCOMPARE(store->readProblem(account::Password), IniSettingsStore::keyringLockedText());
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
