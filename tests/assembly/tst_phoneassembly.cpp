#include "account/AccountSettings.h"
#include "assembly/PhoneAssembly.h"
#include "assembly/StoredAccount.h"
#include "skin/ImageButton.h"
#include "tests/support/PhoneKit.h"
#include "tests/support/UserInput.h"

#include <QTest>

using Saved = ISavedAccount::Setting;

Q_DECLARE_METATYPE(ISavedAccount::Setting)

// The program's own wiring, as main() uses it: the saved account over the
// settings store, and the listeners around the phone.
class TestPhoneAssembly : public QObject {
    Q_OBJECT
private slots:
    void storedAccountUsesTheSettingsLayout_data()
    {
        QTest::addColumn<ISavedAccount::Setting>("setting");
        QTest::addColumn<QString>("application");
        QTest::newRow("password") << Saved::Password << "Password";
        QTest::newRow("account") << Saved::Account << "Account";
        QTest::newRow("server") << Saved::Sip << "Sip";
        QTest::newRow("save flag") << Saved::Save << "Save";
    }
    void storedAccountUsesTheSettingsLayout()
    {
        QFETCH(ISavedAccount::Setting, setting);
        QFETCH(QString, application);
        fake::MemorySettingsStore store;
        StoredAccount saved(store);
        QCOMPARE(saved.read(setting), QString());
        store.save(application, "Parameters", "Validation", " as typed ");
        store.save(application, "Other", "Validation", "elsewhere");
        QCOMPARE(saved.read(setting), QStringLiteral(" as typed "));
        saved.erase(setting);
        QVERIFY(!store.has(application));  // erased whole, by application name
        QCOMPARE(store.erased, QStringList{application});
    }

    // A login saved through the settings reaches the profile; an exit with
    // "Save" = "no" erases it from the settings, "Save" itself stays.
    void savedAccountGoesThroughTheSettings()
    {
        fake::PhoneWithWindow p;
        p.userLogsIn("1001", "pw", "no");
        QVERIFY(p.w->startUp());
        QCOMPARE(p.engine.profilesCreated.size(), 1);
        QVERIFY(p.engine.profilesCreated.first().contains("account=\"1001\""));
        QVERIFY(p.engine.profilesCreated.first().contains("password=\"pw\""));
        p.phone->prepareExit();
        QCOMPARE(p.settings.erased, (QStringList{account::Password, account::Account}));
        QCOMPARE(account::read(p.settings, account::Save), QStringLiteral("no"));
    }

    // Key tones go to the player handed in, ended calls to the history file.
    void listenersAroundThePhone()
    {
        fake::PhoneWithWindow p(QStringLiteral("sip.test.invalid"),
                                [](Phone::Services& s, WindowServices&) { s.dialToneGapMs = 0; });
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        p.engine.raiseRegistration(rtc::RegistrationState::Registered);
        p.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.w.get()));
        userinput::click(p.w->button("Picture20"));  // keypad 1
        QCOMPARE(p.tones.played, QStringList{":/tones/TONE1.WAV"});

        p.phone->setNumber("5550100");
        userinput::click(p.w->button("Picture6"));
        QVERIFY(QTest::qWaitFor([&p] { return !p.phone->dialling(); }, 10000));
        QVERIFY(!p.engine.sessions.isEmpty());
        p.engine.raiseSession(p.engine.sessions.last(), rtc::SessionState::Connected);
        userinput::click(p.w->button("Picture8"));
        QCOMPARE(p.history.ReadRecentCalls(), QStringList{"5550100--Duration: 0:0:0"});
    }

    // With no dialogs handed in, the program's own are built around the phone.
    void programDialogsWhenNoneGiven()
    {
        fake::PhoneWithWindow scripted;
        QVERIFY(!scripted.assembly->dialogs);
        fake::PhoneWithWindow own(QStringLiteral("sip.test.invalid"),
                                  [](Phone::Services&, WindowServices& ws) { ws.dialogs = nullptr; });
        QVERIFY(own.assembly->dialogs);
        QVERIFY(!own.assembly->notifications);  // no bus handed in: no notifications
    }
};

QTEST_MAIN(TestPhoneAssembly)
#include "tst_phoneassembly.moc"
