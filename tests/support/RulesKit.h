#pragma once

#include "history/CallLog.h"
#include "history/RecentCallFile.h"
#include "phone/Phone.h"
#include "tests/support/FakeRtcClient.h"
#include "tests/support/MemoryAccount.h"
#include "tests/support/RecordingNotifier.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace fake {

// The key tones the phone asked for, in order.
struct KeyToneRecord {
    QStringList played;
    std::function<void()> onPlay;
};

// The login dialog as the phone sees it: a script that plays the user.
struct LoginScript {
    std::function<LoginOutcome()> loginScript;
    int loginsShown = 0;
};

// Everything the phone's rules need from outside, faked, with no window and no
// widgets: the engine, the saved account, messages, key tones, the login and the
// call history the ended calls go to.
struct RulesKit {
    FakeEngine engine;
    MemoryAccount saved;  // the saved account
    RecordingNotifier notifier;
    KeyToneRecord tones;
    LoginScript dialogs;
    QTemporaryDir dir;
    RecentCallFile history{dir.path()};
    CallLog callLog{history, &notifier};

    Phone::Services phoneServices(const QString& server = QStringLiteral("sip.test.invalid"))
    {
        Phone::Services s;
        s.account = &saved;
        s.clientFactory = engine.factory();
        s.serverHost = server;
        s.askForAccount = [this] {
            ++dialogs.loginsShown;
            return dialogs.loginScript ? dialogs.loginScript() : LoginOutcome::Dismissed;
        };
        return s;
    }

    // The listeners the program puts around the phone, as plain records here: key
    // tones and ended calls.
    void wire(Phone& phone)
    {
        QObject::connect(&phone, &Phone::keyTone, [this](const QString& resource) {
            tones.played.append(resource);
            if (tones.onPlay)
                tones.onPlay();
        });
        QObject::connect(&phone, &Phone::callEnding, [this](const QString& number, const CallDuration& d) {
            callLog.record(number, d.timehr, d.timemin, d.intConnectedSeconds);
        });
    }

    // The user types these into the login dialog and presses LOGIN.
    void userLogsIn(const QString& accountNumber, const QString& password, const QString& save = QStringLiteral("yes"))
    {
        dialogs.loginScript = [=] {
            saved.write(ISavedAccount::Setting::Password, password);
            saved.write(ISavedAccount::Setting::Account, accountNumber);
            saved.write(ISavedAccount::Setting::Sip, QString());
            saved.write(ISavedAccount::Setting::Save, save);
            return LoginOutcome::LoggedIn;
        };
    }
};

}  // namespace fake
