#pragma once

#include "AccountSettings.h"
#include "FakeMixer.h"
#include "FakeRtcClient.h"
#include "Fakes.h"
#include "RecentCallFile.h"
#include "frmSoftphone.h"

#include <QTemporaryDir>

namespace fake {

// Everything the main window needs from outside, faked, in one place: the test
// keeps the kit, the window gets its services.
struct PhoneKit {
    FakeEngine engine;
    FakeMixerState mixer = FakeMixerState::speakersAndMic();
    MemorySettingsStore settings;
    RecordingNotifier notifier;
    RecordingTonePlayer tones;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    RecentCallFile history{dir.path()};

    // The fake engine unless the caller puts another factory in.
    PhoneServices services(const QString& server = QStringLiteral("sip.test.invalid"))
    {
        PhoneServices s;
        s.settings = &settings;
        s.notifier = &notifier;
        s.tones = &tones;
        s.dialogs = &dialogs;
        s.history = &history;
        s.openMixer = mixer.opener();
        s.clientFactory = engine.factory();
        s.serverHost = server;
        return s;
    }

    // The user types these into the login dialog and presses LOGIN.
    void userLogsIn(const QString& account, const QString& password, const QString& save = QStringLiteral("yes"))
    {
        dialogs.loginScript = [=] {
            account::write(settings, account::Password, password);
            account::write(settings, account::Account, account);
            account::write(settings, account::Sip, QString());
            account::write(settings, account::Save, save);
            return LoginOutcome::LoggedIn;
        };
    }
};

}  // namespace fake
