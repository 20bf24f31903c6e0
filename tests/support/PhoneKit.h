#pragma once

#include "account/AccountSettings.h"
#include "assembly/PhoneAssembly.h"
#include "tests/support/FakeMixer.h"
#include "tests/support/FakeRtcClient.h"
#include "tests/support/Fakes.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace fake {

// Everything the phone and its window need from outside, faked, in one place:
// the test keeps the kit, the assembly gets its parts from it.
struct PhoneKit {
    FakeEngine engine;
    FakeMixerState mixer = FakeMixerState::speakersAndMic();
    MemorySettingsStore settings;
    RecordingNotifier notifier;
    RecordingTonePlayer tones;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;

    // The fake engine unless the caller puts another factory in. The login
    // "dialog" is the kit's script.
    Phone::Services phoneServices(const QString& server = QStringLiteral("sip.test.invalid"))
    {
        Phone::Services s;
        s.clientFactory = engine.factory();
        s.serverHost = server;
        s.askForAccount = [this] {
            ++dialogs.loginsShown;
            return dialogs.loginScript ? dialogs.loginScript() : LoginOutcome::Dismissed;
        };
        return s;
    }

    WindowServices windowServices()
    {
        WindowServices s;
        s.notifier = &notifier;
        s.dialogs = &dialogs;
        s.openMixer = mixer.opener();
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

// The phone and its main window, built by the program's own assembly over a
// kit. adjust may change the services before they are handed over (another
// engine, a shorter gap between dial tones); tones, when given, plays the key
// tones instead of the kit's recorder.
struct PhoneWithWindow : PhoneKit {
    using Adjust = std::function<void(Phone::Services&, WindowServices&)>;
    std::unique_ptr<PhoneAssembly> assembly;
    // What the assembly built; the window goes before the phone.
    std::unique_ptr<Phone>& phone;
    std::unique_ptr<frmSoftphone>& w;
    RecentCallFile& history;
    CallLog& callLog;

    explicit PhoneWithWindow(const QString& server = QStringLiteral("sip.test.invalid"), const Adjust& adjust = {},
                             std::function<void(const QString&)> keyTones = {})
        : assembly(assemble(server, adjust, std::move(keyTones))), phone(assembly->phone), w(assembly->window),
          history(assembly->history), callLog(assembly->callLog)
    {}

private:
    std::unique_ptr<PhoneAssembly> assemble(const QString& server, const Adjust& adjust,
                                            std::function<void(const QString&)> keyTones)
    {
        PhoneAssembly::Parts parts;
        parts.settings = &settings;
        parts.notifier = &notifier;
        parts.playKeyTone = keyTones ? std::move(keyTones) : [this](const QString& resource) { tones.play(resource); };
        parts.dataFolder = dir.path();
        parts.phone = phoneServices(server);
        parts.window = windowServices();
        if (adjust)
            adjust(parts.phone, parts.window);
        return std::make_unique<PhoneAssembly>(std::move(parts));
    }
};

}  // namespace fake
