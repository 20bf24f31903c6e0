#include "AccountSettings.h"
#include "IniSettingsStore.h"
#include "MemorySecretStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A secret store that never answers, like a desktop without a keyring.
class DeadSecretStore final : public ISecretStore {
public:
    bool store(const QString&, const QString&) override { return false; }
    bool lookup(const QString&, QString&) override { return false; }
    bool clear(const QString&) override { return false; }
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void valuesByNameSectionKey()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(), {});
            account::write(store, account::Account, QStringLiteral(" 1001 "));
            account::write(store, account::Sip, QString());
            account::write(store, account::Save, QStringLiteral("no"));
        }
        IniSettingsStore reopened(ini, std::make_unique<MemorySecretStore>(), {});
        QCOMPARE(account::read(reopened, account::Account), QStringLiteral(" 1001 "));  // not trimmed
        QCOMPARE(account::read(reopened, account::Sip), QString());
        QCOMPARE(account::read(reopened, account::Save), QStringLiteral("no"));
        QCOMPARE(reopened.get("Nothing", "Parameters", "Validation", "dflt"), QStringLiteral("dflt"));
    }

    void eraseRemovesOneName()
    {
        QTemporaryDir dir;
        IniSettingsStore store(dir.filePath("s.ini"), std::make_unique<MemorySecretStore>(), {});
        account::write(store, account::Account, "1001");
        account::write(store, account::Save, "yes");
        store.erase(account::Account);
        QCOMPARE(account::read(store, account::Account), QString());
        QCOMPARE(account::read(store, account::Save), QStringLiteral("yes"));
    }

    void passwordNeverReachesTheFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("s.ini");
        auto secrets = std::make_unique<MemorySecretStore>();
        MemorySecretStore* keyring = secrets.get();
        IniSettingsStore store(ini, std::move(secrets), {});
        account::write(store, account::Password, "hunter2-secret");
        account::write(store, account::Account, "1001");
        QCOMPARE(account::read(store, account::Password), QStringLiteral("hunter2-secret"));
        QVERIFY(!fileBytes(ini).contains("hunter2"));
        QString inKeyring;
        QVERIFY(keyring->lookup(account::Password, inKeyring));
        QCOMPARE(inKeyring, QStringLiteral("hunter2-secret"));
        store.erase(account::Password);
        QCOMPARE(account::read(store, account::Password), QString());
    }

    void noKeyringKeepsPasswordForTheRunAndSaysSoOnce()
    {
        QTemporaryDir dir;
        QStringList notices;
        IniSettingsStore store(dir.filePath("s.ini"), std::make_unique<DeadSecretStore>(),
                               [&](const QString& t) { notices.append(t); });
        account::write(store, account::Password, "pw1");
        account::write(store, account::Password, "pw2");
        QCOMPARE(account::read(store, account::Password), QStringLiteral("pw2"));
        QCOMPARE(notices, QStringList{IniSettingsStore::noSecretServiceText()});
        QVERIFY(!fileBytes(dir.filePath("s.ini")).contains("pw"));
    }

    void unwritableFileKeepsValuesAndSaysSoOnce()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QStringList notices;
        IniSettingsStore store(dir.filePath("blocker/s.ini"), std::make_unique<MemorySecretStore>(),
                               [&](const QString& t) { notices.append(t); });
        account::write(store, account::Account, "1001");
        account::write(store, account::Save, "yes");
        QCOMPARE(account::read(store, account::Account), QStringLiteral("1001"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().contains(QStringLiteral("blocker")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
