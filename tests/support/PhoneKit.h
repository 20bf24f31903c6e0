#pragma once

#include "account/AccountSettings.h"
#include "history/CallLog.h"
#include "tests/support/FakeMixer.h"
#include "tests/support/FakeRtcClient.h"
#include "tests/support/Fakes.h"
#include "phone/Phone.h"
#include "history/RecentCallFile.h"
#include "window/frmSoftphone.h"

#include <QTemporaryDir>

#include <memory>

namespace fake {

// Everything the phone and its window need from outside, faked, in one place: the
// test keeps the kit, the phone and the window get their services from it.
struct PhoneKit {
    FakeEngine engine;
    FakeMixerState mixer = FakeMixerState::speakersAndMic();
    MemorySettingsStore settings;
    RecordingNotifier notifier;
    RecordingTonePlayer tones;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    RecentCallFile history{dir.path()};
    CallLog callLog{history, &notifier};

    // The fake engine unless the caller puts another factory in. The login
    // "dialog" is the kit's script.
    Phone::Services phoneServices(const QString& server = QStringLiteral("sip.test.invalid"))
    {
        Phone::Services s;
        s.settings = &settings;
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

    // What the program wires around the phone: key tones played here, ended calls
    // kept in the history, messages shown.
    void wire(Phone& phone)
    {
        QObject::connect(&phone, &Phone::keyTone, [this](const QString& resource) { tones.play(resource); });
        QObject::connect(&phone, &Phone::callEnding, [this](const QString& number, const CallDuration& d) {
            callLog.record(number, d.timehr, d.timemin, d.intConnectedSeconds);
        });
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

// The phone and its main window over a kit. adjust may change the services before
// they are handed over (another engine, a shorter gap between dial tones).
struct PhoneWithWindow : PhoneKit {
    using Adjust = std::function<void(Phone::Services&, WindowServices&)>;
    std::unique_ptr<Phone> phone;
    std::unique_ptr<frmSoftphone> w;  // declared after the phone: goes first

    explicit PhoneWithWindow(const QString& server = QStringLiteral("sip.test.invalid"), const Adjust& adjust = {})
    {
        Phone::Services ps = phoneServices(server);
        WindowServices ws = windowServices();
        if (adjust)
            adjust(ps, ws);
        phone = std::make_unique<Phone>(std::move(ps));
        wire(*phone);
        w = std::make_unique<frmSoftphone>(*phone, std::move(ws));
        callLog.setOwner([this]() -> QWidget* { return w.get(); });
    }
};

}  // namespace fake
