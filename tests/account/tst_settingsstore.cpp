#include "account/AccountSettings.h"
#include "account/IniSettingsStore.h"
#include "account/MemorySecretStore.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A secret store that never answers, like a desktop without a keyring.
class DeadSecretStore final : public ISecretStore {
public:
    Stored store(const QString&, const QString&) override { return Stored::Unavailable; }
    bool lookup(const QString&, QString&) override { return false; }
    bool clear(const QString&) override { return false; }
};

// A keyring whose prompt the person cancels: it answers but takes nothing.
class DecliningSecretStore final : public ISecretStore {
public:
    Stored store(const QString&, const QString&) override { return Stored::Declined; }
    bool lookup(const QString&, QString& secret) override
    {
        secret.clear();
        return true;
    }
    bool clear(const QString&) override { return true; }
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
        IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(), {});
        account::write(store, account::Password, "hunter2-secret");
        account::write(store, account::Account, "1001");
        account::write(store, account::Save, "yes");
        QCOMPARE(account::read(store, account::Password), QStringLiteral("hunter2-secret"));
        QVERIFY(!fileBytes(ini).contains("hunter2"));
        store.erase(account::Password);
        QCOMPARE(account::read(store, account::Password), QString());
    }

    // The login dialog writes the password, then the flag of its "Save " box;
    // only a kept account puts the password in the keyring.
    void passwordReachesTheKeyringOnlyWhenSaved_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("inKeyring");
        QTest::newRow("ticked") << "yes" << true;
        QTest::newRow("unticked") << "no" << false;
        QTest::newRow("other flags keep the account") << "No" << true;
    }
    void passwordReachesTheKeyringOnlyWhenSaved()
    {
        QFETCH(QString, flag);
        QFETCH(bool, inKeyring);
        QTemporaryDir dir;
        auto secrets = std::make_unique<MemorySecretStore>();
        MemorySecretStore* keyring = secrets.get();
        // What an earlier run with the box ticked left behind.
        keyring->store(account::Password, "old-saved");
        QStringList notices;
        {
            IniSettingsStore store(dir.filePath("s.ini"), std::move(secrets),
                                   [&](const QString& t) { notices.append(t); });
            account::write(store, account::Password, "pw-new");
            QString held;
            keyring->lookup(account::Password, held);
            QCOMPARE(held, QStringLiteral("old-saved"));  // not before the flag says so
            account::write(store, account::Account, "1001");
            account::write(store, account::Sip, QString());
            account::write(store, account::Save, flag);
            // This run uses the new password either way.
            QCOMPARE(account::read(store, account::Password), QStringLiteral("pw-new"));
            QString after;
            keyring->lookup(account::Password, after);
            QCOMPARE(after, inKeyring ? QStringLiteral("pw-new") : QString());
        }
        QVERIFY(notices.isEmpty());
    }

    void noKeyringKeepsPasswordForTheRunAndSaysSoOnce_data()
    {
        QTest::addColumn<bool>("declines");
        QTest::addColumn<QString>("notice");
        QTest::newRow("nothing answers") << false << IniSettingsStore::noSecretServiceText();
        QTest::newRow("prompt cancelled") << true << IniSettingsStore::keyringDeclinedText();
    }
    void noKeyringKeepsPasswordForTheRunAndSaysSoOnce()
    {
        QFETCH(bool, declines);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        QStringList notices;
        std::unique_ptr<ISecretStore> secrets;
        if (declines)
            secrets = std::make_unique<DecliningSecretStore>();
        else
            secrets = std::make_unique<DeadSecretStore>();
        IniSettingsStore store(dir.filePath("s.ini"), std::move(secrets), [&](const QString& t) { notices.append(t); });
        QCOMPARE(account::read(store, account::Password), QString());  // reading says nothing
        account::write(store, account::Password, "pw1");
        account::write(store, account::Save, "yes");
        account::write(store, account::Password, "pw2");
        account::write(store, account::Save, "yes");
        QCOMPARE(account::read(store, account::Password), QStringLiteral("pw2"));
        QCOMPARE(notices, QStringList{notice});
        QVERIFY(notice.contains(QStringLiteral("only until the phone closes")));
        QVERIFY(!fileBytes(dir.filePath("s.ini")).contains("pw"));
    }

    void untickedSaveWithoutKeyringSaysNothing()
    {
        QTemporaryDir dir;
        QStringList notices;
        IniSettingsStore store(dir.filePath("s.ini"), std::make_unique<DeadSecretStore>(),
                               [&](const QString& t) { notices.append(t); });
        account::write(store, account::Password, "pw1");
        account::write(store, account::Save, "no");
        store.erase(account::Password);
        QVERIFY(notices.isEmpty());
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

    void serviceAndAudioAsTheFileHasThem_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("webPage");
        QTest::addColumn<QString>("playback");
        QTest::addColumn<bool>("echoCancellation");
        QTest::newRow("nothing set") << QByteArray() << QString() << QString() << QString() << true;
        QTest::newRow("all set") << QByteArray("[Service]\nServer=127.0.0.1:5070\nWebPage=http://127.0.0.1/\n"
                                               "[Audio]\nPlayback=ALSA: pulse\nEchoCancellation=false\n")
                                 << "127.0.0.1:5070"
                                 << "http://127.0.0.1/"
                                 << "ALSA: pulse" << false;
        QTest::newRow("echo cancellation on")
            << QByteArray("[Audio]\nEchoCancellation=true\n") << QString() << QString() << QString() << true;
    }
    void serviceAndAudioAsTheFileHasThem()
    {
        QFETCH(QByteArray, ini);
        QTemporaryDir dir;
        QFile file(dir.filePath("softphone.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        IniSettingsStore store(file.fileName(), std::make_unique<MemorySecretStore>(), {});
        QTEST(store.service().server, "server");
        QTEST(store.service().webPage, "webPage");
        QTEST(store.audio().playback, "playback");
        QTEST(store.audio().echoCancellation, "echoCancellation");
    }

    // A TURN password written into the file is used and moves into the keyring,
    // out of the file; a keyring that does not answer leaves it where it is.
    void turnPasswordMovesIntoTheKeyring_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::newRow("keyring") << true;
        QTest::newRow("no keyring") << false;
    }
    void turnPasswordMovesIntoTheKeyring()
    {
        QFETCH(bool, keyring);
        QTemporaryDir dir;
        QFile file(dir.filePath("softphone.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nTurn=turn.example.net\nTurnUser=home\nTurnPassword=s3cret\n");
        file.close();
        auto* secrets = keyring ? static_cast<ISecretStore*>(new MemorySecretStore) : new DeadSecretStore;
        IniSettingsStore store(file.fileName(), std::unique_ptr<ISecretStore>(secrets), {});
        QCOMPARE(store.service().turnPassword, QStringLiteral("s3cret"));
        QCOMPARE(fileBytes(file.fileName()).contains("s3cret"), !keyring);
        // Read again: from the keyring now, or still from the file.
        QCOMPARE(store.service().turnPassword, QStringLiteral("s3cret"));
        QCOMPARE(store.service().turnUser, QStringLiteral("home"));
    }

    // How the service is reached, read as written: the engine adapter judges the words.
    void privacySettingsAsTheFileHasThem_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("mediaEncryption");
        QTest::addColumn<QString>("caFile");
        QTest::newRow("nothing set") << QByteArray("[Service]\nServer=10.0.0.1\n") << QString() << QString()
                                     << QString();
        QTest::newRow("all set") << QByteArray("[Service]\nTransport=tls\nMediaEncryption=zrtp\n"
                                               "CaFile=/etc/provider/ca.pem\n")
                                 << "tls"
                                 << "zrtp"
                                 << "/etc/provider/ca.pem";
    }
    void privacySettingsAsTheFileHasThem()
    {
        QFETCH(QByteArray, ini);
        QTemporaryDir dir;
        QFile file(dir.filePath("softphone.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        IniSettingsStore store(file.fileName(), std::make_unique<MemorySecretStore>(), {});
        QTEST(store.service().transport, "transport");
        QTEST(store.service().mediaEncryption, "mediaEncryption");
        QTEST(store.service().caFile, "caFile");
    }

    // "Stun" set empty means no STUN server, unlike a file without the key.
    void stunAsTheFileHasIt_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("stun");
        QTest::newRow("not there") << QByteArray("[Service]\nServer=10.0.0.1\n") << false << QString();
        QTest::newRow("empty") << QByteArray("[Service]\nStun=\n") << true << QString();
        QTest::newRow("set") << QByteArray("[Service]\nStun=10.0.0.1:3478\n") << true << "10.0.0.1:3478";
    }
    void stunAsTheFileHasIt()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, present);
        QFETCH(QString, stun);
        QTemporaryDir dir;
        QFile file(dir.filePath("softphone.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        IniSettingsStore store(file.fileName(), std::make_unique<MemorySecretStore>(), {});
        const std::optional<QString> read = store.service().stun;
        QCOMPARE(read.has_value(), present);
        QCOMPARE(read.value_or(QString()), stun);
    }

    // A TURN server with its credentials; none without the key.
    void turnAsTheFileHasIt_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("turn");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("not there") << QByteArray("[Service]\nStun=10.0.0.1\n") << QString() << QString() << QString();
        QTest::newRow("set") << QByteArray("[Service]\nTurn=10.0.0.1:3478\nTurnUser=home\nTurnPassword=relay\n")
                             << "10.0.0.1:3478"
                             << "home"
                             << "relay";
    }
    void turnAsTheFileHasIt()
    {
        QFETCH(QByteArray, ini);
        QTemporaryDir dir;
        QFile file(dir.filePath("softphone.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        IniSettingsStore store(file.fileName(), std::make_unique<MemorySecretStore>(), {});
        QTEST(store.service().turn, "turn");
        QTEST(store.service().turnUser, "user");
        QTEST(store.service().turnPassword, "password");
    }

    // The wizard's devices go in beside everything else the file holds, and
    // erasing the account at close leaves them.
    void soundDevicesKeepTheRestOfTheFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServer=127.0.0.1:5070\n[Audio]\nEchoCancellation=false\n");
        file.close();
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(), {});
            account::write(store, account::Account, QStringLiteral("1001"));
            store.setSoundDevices(QStringLiteral("out"), QStringLiteral("in"), QStringLiteral("bell"));
            store.erase(account::Account);
        }
        IniSettingsStore reopened(ini, std::make_unique<MemorySecretStore>(), {});
        QCOMPARE(reopened.audio().playback, QStringLiteral("out"));
        QCOMPARE(reopened.audio().capture, QStringLiteral("in"));
        QCOMPARE(reopened.audio().ring, QStringLiteral("bell"));
        QCOMPARE(reopened.audio().echoCancellation, false);
        QCOMPARE(reopened.service().server, QStringLiteral("127.0.0.1:5070"));
        QCOMPARE(account::read(reopened, account::Account), QString());
    }

    // Anything but a regular file of a sensible size where the settings belong is
    // neither read (a pipe is not waited on) nor ever written: the phone runs on
    // its defaults, keeps this run's values in memory, and says so once.
    void unfitFileIsNotUsed_data()
    {
        using specialfiles::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("why");
        QTest::newRow("named pipe") << Kind::Fifo << qint64(0) << "not a regular file";
        QTest::newRow("folder") << Kind::Folder << qint64(0) << "not a regular file";
        QTest::newRow("symlink to /dev/null") << Kind::LinkToDevNull << qint64(0) << "not a regular file";
        QTest::newRow("symlink to /dev/zero") << Kind::DevZero << qint64(0) << "not a regular file";
        QTest::newRow("symlink to a named pipe") << Kind::LinkToFifo << qint64(0) << "not a regular file";
        QTest::newRow("symlink to a folder") << Kind::LinkToFolder << qint64(0) << "not a regular file";
        QTest::newRow("symlink to a device node") << Kind::LinkToDeviceNode << qint64(0) << "not a regular file";
        QTest::newRow("one byte too large")
            << Kind::Sparse << IniSettingsStore::MaxFileBytes + 1 << "larger than 64 KB";
        QTest::newRow("51 MB") << Kind::Sparse << qint64(51) * 1024 * 1024 << "larger than 64 KB";
    }
    void unfitFileIsNotUsed()
    {
        QFETCH(specialfiles::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        if (!specialfiles::make(kind, ini, "[Service]\nServer=10.0.0.1\n", size))
            QSKIP("making this needs root (mknod)");
        const QByteArray before = specialfiles::fingerprint(ini);
        const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        QStringList notices;
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(),
                                   [&](const QString& t) { notices.append(t); });
            QCOMPARE(store.service().server, QString());  // defaults, not the file's
            QCOMPARE(store.audio().echoCancellation, true);
            account::write(store, account::Account, "1001");
            account::write(store, account::Save, "yes");
            store.setSoundDevices("out", "in", "bell");
            QCOMPARE(account::read(store, account::Account), QStringLiteral("1001"));
            QCOMPARE(store.audio().playback, QStringLiteral("out"));
            store.erase(account::Account);
            QCOMPARE(account::read(store, account::Account), QString());
            QCOMPARE(account::read(store, account::Save), QStringLiteral("yes"));
        }
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(why) && notices.first().contains(ini)
                     && notices.first().contains(QStringLiteral("default settings")),
                 qPrintable(notices.first()));
        QCOMPARE(specialfiles::fingerprint(ini), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entries);
    }

    // Settings kept elsewhere through a link (a dotfiles folder) stay there: the
    // file it leads to is rewritten in its own folder and the link stays a link.
    void symlinkToARegularFileIsFollowed()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("dotfiles-softphone.ini");
        QVERIFY(testfiles::write(real, "[Service]\nServer=127.0.0.1:5070\n"));
        const QString ini = dir.filePath("softphone.ini");
        QVERIFY(QFile::link(real, ini));
        QStringList notices;
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(),
                                   [&](const QString& t) { notices.append(t); });
            QCOMPARE(store.service().server, QStringLiteral("127.0.0.1:5070"));
            account::write(store, account::Account, "1001");
        }
        QVERIFY(notices.isEmpty());
        QCOMPARE(QFileInfo(ini).symLinkTarget(), real);
        QVERIFY(testfiles::read(real).contains("1001"));
    }

    // Something put in the file's place while the phone runs is not written over.
    void fileReplacedWhileRunningIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        QStringList notices;
        IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(),
                               [&](const QString& t) { notices.append(t); });
        account::write(store, account::Account, "1001");
        QVERIFY(QFile::remove(ini));
        QVERIFY(specialfiles::make(specialfiles::Kind::LinkToFolder, ini));
        account::write(store, account::Save, "yes");
        store.setSoundDevices("out", "in", "bell");
        QCOMPARE(account::read(store, account::Account), QStringLiteral("1001"));
        QCOMPARE(account::read(store, account::Save), QStringLiteral("yes"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(QFileInfo(ini).isSymLink());
        QVERIFY(QDir(specialfiles::linkTarget(ini))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
