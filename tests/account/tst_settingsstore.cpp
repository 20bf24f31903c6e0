/*
 * Tests for IniSettingsStore, which keeps the phone's settings in an INI file and its passwords in
 * the secret store given to its constructor. Each test builds a store over a file in a
 * QTemporaryDir, writes values with account::write the way the login dialog does, then checks them
 * through a store, the raw file bytes or the secret store. Keyring cases use a FakeKeyring over
 * one FakeKeyring::Shared that lives across several runs, so a test can seed secrets, switch the
 * keyring's state between runs and look at the secrets directly. MemorySecretStore stands in
 * wherever the keyring's behaviour is not what is being checked. Notices come back through the
 * constructor's callback, and most tests expect exactly one or none.
 */
#include "account/AccountSettings.h"
#include "account/IniSettingsStore.h"
#include "account/MemorySecretStore.h"
#include "tests/account/FakeKeyring.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets QTest::addColumn<FakeKeyring::State> and QFETCH carry the enum in data rows; the _data
// slots that use a keyring state need it.
Q_DECLARE_METATYPE(FakeKeyring::State)

namespace {

// The port is part of the key: keyring entries seeded or looked up with SecretKey::forAccount must
// use this same string to match what startRun's stores save.
const QString Server = QStringLiteral("sip.example.net:5060");

// One run of the phone: the settings store over the file and the keyring.
std::unique_ptr<IniSettingsStore> startRun(const QString& ini, FakeKeyring::Shared& keyring,
                                           QStringList* notices = nullptr, const QString& server = Server)
{
    // Each call makes a new FakeKeyring over the same Shared object, so every run in a test sees
    // the secrets and the state that earlier runs and the test itself left there.
    auto store =
        std::make_unique<IniSettingsStore>(ini, std::make_unique<FakeKeyring>(keyring), [notices](const QString& text) {
            // The pointer is captured by value; with nullptr, notices are dropped, so a caller
            // that passes none cannot check them.
            if (notices)
                notices->append(text);
        });
    // The server is set before the store is handed out, so each password read or write in these
    // tests already knows it; passwordOnlyForItsAccountAndServer shows that a saved password is
    // offered only at a matching server.
    store->setAccountServer(server);
    return store;
}

// What the login dialog writes on LOGIN, in its order.
void logIn(ISettingsStore& store, const QString& number, const QString& password,
           const QString& save = QStringLiteral("yes"))
{
    // The password comes first and the Save flag last; passwordReachesTheKeyringOnlyWhenSaved
    // shows the keyring stays untouched until the flag arrives, so this order is what the store
    // has to handle.
    account::write(store, account::Password, password);
    account::write(store, account::Account, number);
    account::write(store, account::Sip, QString());
    account::write(store, account::Save, save);
}

// A file that cannot be opened reads as empty, so a contains() check on it comes out false.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    // The first store lives in an inner scope so that it is gone before the second one reads the
    // same file.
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
        // Leading and trailing blanks survive the round trip through the file.
        QCOMPARE(account::read(reopened, account::Account), QStringLiteral(" 1001 "));  // not trimmed
        QCOMPARE(account::read(reopened, account::Sip), QString());
        QCOMPARE(account::read(reopened, account::Save), QStringLiteral("no"));
        // The file holds an Account section; a name like "Nothing" that was never written returns
        // the default given, here "dflt".
        QCOMPARE(reopened.get("Nothing", "Parameters", "Validation", "dflt"), QStringLiteral("dflt"));
    }

    void eraseRemovesOneName()
    {
        QTemporaryDir dir;
        IniSettingsStore store(dir.filePath("s.ini"), std::make_unique<MemorySecretStore>(), {});
        account::write(store, account::Account, "1001");
        account::write(store, account::Save, "yes");
        // Only the named value goes; Save, written just before, is still read back as "yes".
        store.erase(account::Account);
        QCOMPARE(account::read(store, account::Account), QString());
        QCOMPARE(account::read(store, account::Save), QStringLiteral("yes"));
    }

    void passwordNeverReachesTheFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("s.ini");
        IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(), {});
        // Save is "yes" here, yet the file still must not hold the password: it goes to the secret
        // store only.
        account::write(store, account::Password, "hunter2-secret");
        account::write(store, account::Account, "1001");
        account::write(store, account::Save, "yes");
        QCOMPARE(account::read(store, account::Password), QStringLiteral("hunter2-secret"));
        // The check looks for "hunter2", a part of the password, so any copy of it in the file
        // fails the test.
        QVERIFY(!fileBytes(ini).contains("hunter2"));
        // After erase, reading the password gives an empty string.
        store.erase(account::Password);
        QCOMPARE(account::read(store, account::Password), QString());
    }

    // The login dialog writes the password, then the flag of its "Save " box;
    // only a kept account puts the password in the keyring, and an unticked box
    // leaves none of the file's passwords there.
    void passwordReachesTheKeyringOnlyWhenSaved_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("inKeyring");
        // Each row gives the Save flag written last and whether the new password should end up in
        // the keyring.
        QTest::newRow("ticked") << "yes" << true;
        QTest::newRow("unticked") << "no" << false;
        // Only the exact lowercase "no" unticks the box: "No" keeps the account like "yes" does.
        QTest::newRow("other flags keep the account") << "No" << true;
    }
    void passwordReachesTheKeyringOnlyWhenSaved()
    {
        QFETCH(QString, flag);
        QFETCH(bool, inKeyring);
        QTemporaryDir dir;
        FakeKeyring::Shared keyring;
        // Two entries for account 1001: one at this test's server and one at another server, both
        // seeded before the run starts.
        const SecretKey key = SecretKey::forAccount(account::Password, "1001", Server);
        const SecretKey atAnotherServer = SecretKey::forAccount(account::Password, "1001", "sip.other.net");
        // What earlier runs with the box ticked left behind.
        keyring.secrets.store(key, "old-saved");
        keyring.secrets.store(atAnotherServer, "other-saved");
        QStringList notices;
        {
            const auto store = startRun(dir.filePath("s.ini"), keyring, &notices);
            account::write(*store, account::Password, "pw-new");
            // The password has been written but Save not yet, so the keyring still holds the
            // earlier run's password.
            QCOMPARE(keyring.secrets.lookup(key).secret, QStringLiteral("old-saved"));  // not before the flag says so
            account::write(*store, account::Account, "1001");
            account::write(*store, account::Sip, QString());
            account::write(*store, account::Save, flag);
            // This run uses the new password either way.
            QCOMPARE(account::read(*store, account::Password), QStringLiteral("pw-new"));
            // With the box ticked the new password replaces the old one; unticked, nothing is
            // saved under this key.
            QCOMPARE(keyring.secrets.lookup(key).secret, inKeyring ? QStringLiteral("pw-new") : QString());
            // An unticked box also removes the other server's entry, so no saved password for this
            // file is left; a ticked box leaves that entry alone.
            QCOMPARE(keyring.secrets.lookup(atAnotherServer).found == ISecretStore::Found::Yes, inKeyring);
        }
        // A keyring that answers gives no reason for a notice in any row.
        QVERIFY(notices.isEmpty());
    }

    // A saved password is offered only to the account the file names, at the
    // server it was saved for. The account changes the way people met it: a
    // login as another account while no keyring answered, so that the keyring
    // still holds the first account's password.
    void passwordOnlyForItsAccountAndServer_data()
    {
        // Rows: the server the password was saved at, the account the file names in the later run,
        // the server set for that run, and the password that run should offer.
        QTest::addColumn<QString>("savedServer");
        QTest::addColumn<QString>("laterAccount");
        QTest::addColumn<QString>("laterServer");
        QTest::addColumn<QString>("offered");
        const QString saved = QStringLiteral("pw-1001");
        QTest::newRow("same account and server") << Server << "1001" << Server << saved;
        // Host names match whatever their case; "SIP.Example.NET:5060" finds the entry saved at
        // "sip.example.net:5060".
        QTest::newRow("server's name in capitals") << Server << "1001"
                                                   << "SIP.Example.NET:5060" << saved;
        // A trailing root dot on the host still matches the name without it.
        QTest::newRow("server's name with its root dot") << Server << "1001"
                                                         << "sip.example.net.:5060" << saved;
        QTest::newRow("IPv6 server in capitals") << "[fd40:8::1]:5060"
                                                 << "1001"
                                                 << "[FD40:8::1]:5060" << saved;
        QTest::newRow("another account") << Server << "1002" << Server << QString();
        // A blank after the number makes it a different account: "1001 " is not offered 1001's
        // password.
        QTest::newRow("the account with a blank") << Server << "1001 " << Server << QString();
        QTest::newRow("another server") << Server << "1001"
                                        << "sip.other.net:5060" << QString();
        QTest::newRow("another port") << Server << "1001"
                                      << "sip.example.net:5070" << QString();
        // The port is part of the match, so a server with no port finds nothing saved at port
        // 5060.
        QTest::newRow("the port left out") << Server << "1001"
                                           << "sip.example.net" << QString();
    }
    void passwordOnlyForItsAccountAndServer()
    {
        QFETCH(QString, savedServer);
        QFETCH(QString, laterAccount);
        QFETCH(QString, laterServer);
        QTemporaryDir dir;
        const QString ini = dir.filePath("s.ini");
        FakeKeyring::Shared keyring;
        logIn(*startRun(ini, keyring, nullptr, savedServer), "1001", "pw-1001");
        // For a different account the file must name it while the keyring still holds 1001's
        // password: the second login runs with the keyring Down, so "pw-typed" is never saved and
        // 1001's entry stays.
        if (laterAccount != QLatin1String("1001")) {
            keyring.state = FakeKeyring::State::Down;
            logIn(*startRun(ini, keyring), laterAccount, "pw-typed");
            keyring.state = FakeKeyring::State::Answers;
        }
        const auto later = startRun(ini, keyring, nullptr, laterServer);
        // The later run must see the account from the file, so a blank offered password comes from
        // the server or account check and not from a lost account.
        QCOMPARE(account::read(*later, account::Account), laterAccount);
        QTEST(account::read(*later, account::Password), "offered");
        // A password that is simply not offered has no reason attached.
        QCOMPARE(later->readProblem(account::Password), QString());
    }

    // A password an older version kept without its account belongs to the
    // account that version saved in the file: it is taken for that account only,
    // and then kept with the account and server instead.
    void oldPasswordOnlyForTheAccountSavedWithIt_data()
    {
        QTest::addColumn<QStringList>("loginsBetween");
        QTest::addColumn<FakeKeyring::State>("keyringBetween");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("oldKept");
        // Columns: accounts logged in between, keyring state during those logins, the password the
        // last run offers, and whether the old entry is still in the keyring.
        QTest::newRow("the account saved with it") << QStringList() << FakeKeyring::State::Answers << "old-pw" << false;
        // A login as 1002 that could not reach the keyring leaves the old entry in place, but the
        // file now names 1002, so old-pw is not offered.
        QTest::newRow("another account while no keyring answered")
            << QStringList{"1002"} << FakeKeyring::State::Down << QString() << true;
        QTest::newRow("another account while the keyring stayed locked")
            << QStringList{"1002"} << FakeKeyring::State::Locked << QString() << true;
        // With the keyring answering, 1002's login saves pw-1002 and the old entry is gone.
        QTest::newRow("another account, keyring answering")
            << QStringList{"1002"} << FakeKeyring::State::Answers << "pw-1002" << false;
        // Logging in as 1002 and then 1001 while no keyring answered puts 1001 back in the file,
        // so old-pw is offered again.
        QTest::newRow("back to its own account while no keyring answered")
            << QStringList{"1002", "1001"} << FakeKeyring::State::Down << "old-pw" << false;
    }
    void oldPasswordOnlyForTheAccountSavedWithIt()
    {
        QFETCH(QStringList, loginsBetween);
        QFETCH(FakeKeyring::State, keyringBetween);
        QFETCH(QString, offered);
        QFETCH(bool, oldKept);
        QTemporaryDir dir;
        const QString ini = dir.filePath("s.ini");
        // What an older version left: the account in the file, its password in
        // the keyring under the program's name alone.
        QVERIFY(testfiles::write(ini, "[Account]\nParameters\\Validation=1001\n[Save]\nParameters\\Validation=yes\n"));
        FakeKeyring::Shared keyring;
        const SecretKey old = SecretKey::shared(account::Password);
        keyring.secrets.store(old, "old-pw");
        // The logins between runs see this state; the last run always has the keyring answering.
        keyring.state = keyringBetween;
        for (const QString& number : loginsBetween)
            logIn(*startRun(ini, keyring), number, "pw-" + number);
        keyring.state = FakeKeyring::State::Answers;

        const auto later = startRun(ini, keyring);
        QCOMPARE(account::read(*later, account::Password), offered);
        QCOMPARE(keyring.secrets.lookup(old).found == ISecretStore::Found::Yes, oldKept);
        if (offered == QLatin1String("old-pw")) {
            // Kept the new way, for the account and server it was used with.
            const SecretKey adopted = SecretKey::forAccount(account::Password, "1001", Server);
            // Once taken, old-pw is found under the account-and-server key for 1001 at Server.
            QCOMPARE(keyring.secrets.lookup(adopted).secret, offered);
        }
        // Never offered to another account, then or later.
        logIn(*startRun(ini, keyring), "1003", "pw-1003", "yes");
        // Removing 1003's own saved password means the next run has nothing rightful to offer, so
        // any password it reads would have to come from the old entry.
        keyring.secrets.clear(SecretKey::forAccount(account::Password, "1003", Server));
        QCOMPARE(account::read(*startRun(ini, keyring), account::Password), QString());
        // No password of any row, all of which start with "pw", ever reaches the file.
        QVERIFY(!fileBytes(ini).contains("pw"));
    }

    // An empty password field has its reason: a keyring that stayed locked (its
    // prompt dismissed) or none answering. A password typed in this run or
    // nothing saved needs none.
    void keyringThatGivesNothingSaysWhy_data()
    {
        QTest::addColumn<FakeKeyring::State>("state");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("problem");
        // Rows: keyring state in the later run, whether 1001's password is still saved, and the
        // reason readProblem should give.
        QTest::newRow("locked") << FakeKeyring::State::Locked << true << IniSettingsStore::keyringLockedText();
        QTest::newRow("no keyring") << FakeKeyring::State::Down << true << IniSettingsStore::noKeyringToReadText();
        QTest::newRow("nothing saved") << FakeKeyring::State::Answers << false << QString();
        // The test expects no reason when nothing is saved for the account, even with the keyring
        // locked.
        QTest::newRow("locked, nothing saved for this account") << FakeKeyring::State::Locked << false << QString();
    }
    void keyringThatGivesNothingSaysWhy()
    {
        QFETCH(FakeKeyring::State, state);
        QFETCH(bool, saved);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString ini = dir.filePath("s.ini");
        FakeKeyring::Shared keyring;
        // The first run always saves pw-1001 with the keyring answering; only then does the row
        // take effect.
        logIn(*startRun(ini, keyring), "1001", "pw-1001");
        if (!saved)
            keyring.secrets.clearAll(account::Password);
        keyring.state = state;
        QStringList notices;
        const auto later = startRun(ini, keyring, &notices);
        QCOMPARE(account::read(*later, account::Password), QString());
        QCOMPARE(later->readProblem(account::Password), problem);
        // The reason belongs to the password alone; the account read from the file has none.
        QCOMPARE(later->readProblem(account::Account), QString());
        QVERIFY(notices.isEmpty());  // the login dialog says it, where the field is
        account::write(*later, account::Password, "typed");
        // Once a password is typed in this run, the earlier reason no longer applies.
        QCOMPARE(later->readProblem(account::Password), QString());
    }

    void noKeyringKeepsPasswordForTheRunAndSaysSoOnce_data()
    {
        QTest::addColumn<FakeKeyring::State>("state");
        QTest::addColumn<QString>("notice");
        // Each state has its own notice: nothing answering versus a prompt that was cancelled.
        QTest::newRow("nothing answers") << FakeKeyring::State::Down << IniSettingsStore::noSecretServiceText();
        QTest::newRow("prompt cancelled") << FakeKeyring::State::Locked << IniSettingsStore::keyringDeclinedText();
    }
    void noKeyringKeepsPasswordForTheRunAndSaysSoOnce()
    {
        QFETCH(FakeKeyring::State, state);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        QStringList notices;
        FakeKeyring::Shared keyring;
        keyring.state = state;
        const auto store = startRun(dir.filePath("s.ini"), keyring, &notices);
        // Reading with no keyring gives an empty password and no notice; only writing one produces
        // a notice.
        QCOMPARE(account::read(*store, account::Password), QString());  // reading says nothing
        logIn(*store, "1001", "pw1");
        // Two logins, each with Save "yes", still give a single notice for the whole run.
        logIn(*store, "1001", "pw2");
        // The password is held in memory, and the later one wins.
        QCOMPARE(account::read(*store, account::Password), QStringLiteral("pw2"));
        QCOMPARE(notices, QStringList{notice});
        QVERIFY(notice.contains(QStringLiteral("only until the phone closes")));
        QVERIFY(!fileBytes(dir.filePath("s.ini")).contains("pw"));
    }

    // With the box unticked nothing has to be kept, so a missing keyring gives no notice, on
    // writing or on erasing.
    void untickedSaveWithoutKeyringSaysNothing()
    {
        QTemporaryDir dir;
        QStringList notices;
        FakeKeyring::Shared keyring;
        keyring.state = FakeKeyring::State::Down;
        const auto store = startRun(dir.filePath("s.ini"), keyring, &notices);
        logIn(*store, "1001", "pw1", "no");
        store->erase(account::Password);
        QVERIFY(notices.isEmpty());
    }

    void unwritableFileKeepsValuesAndSaysSoOnce()
    {
        QTemporaryDir dir;
        // "blocker" is made as a plain file, so "blocker/s.ini" has a file where its folder should
        // be and cannot be written.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QStringList notices;
        IniSettingsStore store(dir.filePath("blocker/s.ini"), std::make_unique<MemorySecretStore>(),
                               [&](const QString& t) { notices.append(t); });
        // Two writes that each fail to reach the file must still give only one notice.
        account::write(store, account::Account, "1001");
        account::write(store, account::Save, "yes");
        // The value written is still read back from memory.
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
        // An empty file gives empty strings and echo cancellation on.
        QTest::newRow("nothing set") << QByteArray() << QString() << QString() << QString() << true;
        QTest::newRow("all set") << QByteArray("[Service]\nServer=127.0.0.1:5070\nWebPage=http://127.0.0.1/\n"
                                               "[Audio]\nPlayback=ALSA: pulse\nEchoCancellation=false\n")
                                 << "127.0.0.1:5070"
                                 << "http://127.0.0.1/"
                                 << "ALSA: pulse" << false;
        // "true" reads as on, the same as the key being absent.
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
        // The TURN password is written into the file by hand, the way a user would.
        file.write("[Service]\nTurn=turn.example.net\nTurnUser=home\nTurnPassword=s3cret\n");
        file.close();
        FakeKeyring::Shared secrets;
        if (!keyring)
            secrets.state = FakeKeyring::State::Down;
        // Without a keyring the Shared state is Down, and the password has nowhere to go but the
        // file.
        IniSettingsStore store(file.fileName(), std::make_unique<FakeKeyring>(secrets), {});
        QCOMPARE(store.service().turnPassword, QStringLiteral("s3cret"));
        // By the time the first service() returns, the file no longer holds the password if the
        // keyring took it, and still holds it if not.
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
        // No privacy keys in the file give empty strings, not defaults chosen by the store.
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
        // Columns: the file, whether stun holds a value, and that value.
        QTest::newRow("not there") << QByteArray("[Service]\nServer=10.0.0.1\n") << false << QString();
        // "Stun=" with nothing after it is present but empty, so has_value() is true.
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
        // value_or makes an absent and an empty STUN both compare as QString(); has_value() is
        // what tells them apart.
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
        // This file has a Stun key but no Turn, so all three TURN fields are empty.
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
        // The file already has a server and echo cancellation off; both must still be there after
        // the store rewrites it.
        file.write("[Service]\nServer=127.0.0.1:5070\n[Audio]\nEchoCancellation=false\n");
        file.close();
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(), {});
            account::write(store, account::Account, QStringLiteral("1001"));
            store.setSoundDevices(QStringLiteral("out"), QStringLiteral("in"), QStringLiteral("bell"));
            // Erasing the account takes out only that entry; the devices written just before stay.
            store.erase(account::Account);
        }
        IniSettingsStore reopened(ini, std::make_unique<MemorySecretStore>(), {});
        QCOMPARE(reopened.audio().playback, QStringLiteral("out"));
        QCOMPARE(reopened.audio().capture, QStringLiteral("in"));
        QCOMPARE(reopened.audio().ring, QStringLiteral("bell"));
        // Echo cancellation keeps the file's "false" instead of going back to its default of on.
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
        // Rows: the kind of thing put where the file goes, its size for the sparse rows, and the
        // words the notice must contain.
        QTest::newRow("named pipe") << Kind::Fifo << qint64(0) << "not a regular file";
        QTest::newRow("folder") << Kind::Folder << qint64(0) << "not a regular file";
        QTest::newRow("symlink to /dev/null") << Kind::LinkToDevNull << qint64(0) << "not a regular file";
        QTest::newRow("symlink to /dev/zero") << Kind::DevZero << qint64(0) << "not a regular file";
        QTest::newRow("symlink to a named pipe") << Kind::LinkToFifo << qint64(0) << "not a regular file";
        QTest::newRow("symlink to a folder") << Kind::LinkToFolder << qint64(0) << "not a regular file";
        QTest::newRow("symlink to a device node") << Kind::LinkToDeviceNode << qint64(0) << "not a regular file";
        // One byte over MaxFileBytes is enough to refuse the file.
        QTest::newRow("one byte too large")
            << Kind::Sparse << IniSettingsStore::MaxFileBytes + 1 << "larger than 64 KB";
        // 51 MB is 51 × 1024 × 1024 = 53,477,376 bytes, refused for the same reason.
        QTest::newRow("51 MB") << Kind::Sparse << qint64(51) * 1024 * 1024 << "larger than 64 KB";
    }
    void unfitFileIsNotUsed()
    {
        QFETCH(specialfiles::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        // Some kinds cannot be made without root; the row is skipped then, not failed.
        if (!specialfiles::make(kind, ini, "[Service]\nServer=10.0.0.1\n", size))
            QSKIP("making this needs root (mknod)");
        // The fingerprint and the folder listing taken now let the end of the test prove nothing
        // was written to the file or created beside it.
        const QByteArray before = specialfiles::fingerprint(ini);
        const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        QStringList notices;
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(),
                                   [&](const QString& t) { notices.append(t); });
            // The file holds a server, yet none is read, so the store is running on its defaults.
            QCOMPARE(store.service().server, QString());  // defaults, not the file's
            QCOMPARE(store.audio().echoCancellation, true);
            account::write(store, account::Account, "1001");
            account::write(store, account::Save, "yes");
            store.setSoundDevices("out", "in", "bell");
            QCOMPARE(account::read(store, account::Account), QStringLiteral("1001"));
            QCOMPARE(store.audio().playback, QStringLiteral("out"));
            // Erase works on the in-memory values as on the file: it removes the account and
            // leaves Save.
            store.erase(account::Account);
            QCOMPARE(account::read(store, account::Account), QString());
            QCOMPARE(account::read(store, account::Save), QStringLiteral("yes"));
        }
        QCOMPARE(notices.size(), 1);
        // The single notice says why, names the path and says the defaults are in use.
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
        // ini is a link to real, as a dotfiles folder would set it up.
        QVERIFY(QFile::link(real, ini));
        QStringList notices;
        {
            IniSettingsStore store(ini, std::make_unique<MemorySecretStore>(),
                                   [&](const QString& t) { notices.append(t); });
            QCOMPARE(store.service().server, QStringLiteral("127.0.0.1:5070"));
            account::write(store, account::Account, "1001");
        }
        QVERIFY(notices.isEmpty());
        // After the write ini still points to real, so it was not replaced by a plain file.
        QCOMPARE(QFileInfo(ini).symLinkTarget(), real);
        // The account written through the link is in real's own contents.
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
        // The file is deleted after the first write and a link to a folder takes its place.
        QVERIFY(QFile::remove(ini));
        QVERIFY(specialfiles::make(specialfiles::Kind::LinkToFolder, ini));
        account::write(store, account::Save, "yes");
        store.setSoundDevices("out", "in", "bell");
        // Values written before and after the swap are both read back from memory.
        QCOMPARE(account::read(store, account::Account), QStringLiteral("1001"));
        QCOMPARE(account::read(store, account::Save), QStringLiteral("yes"));
        // The writes that find the swapped path give one notice between them.
        QCOMPARE(notices.size(), 1);
        QVERIFY(QFileInfo(ini).isSymLink());
        // Nothing was written into the folder the link leads to.
        QVERIFY(QDir(specialfiles::linkTarget(ini))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
};

// Runs the test slots with a QCoreApplication and no GUI; the .moc include below is what builds
// the meta-object code for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
