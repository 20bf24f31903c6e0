// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/CallLinkOpener.h"
#include "app/CommandLine.h"
#include "app/DesktopSession.h"
#include "app/ExitSignals.h"
#include "desktop/NetworkChangeWatch.h"
#include "app/ProgramExit.h"
#include "app/SingleInstance.h"
#include "app/UserFolders.h"
#include "account/IniSettingsStore.h"
#include "account/LibsecretStore.h"
#include "assembly/PhoneAssembly.h"
#include "audio/AlsaMixer.h"
#include "audio/frmTuning.h"
#include "common/ProgramFiles.h"
#include "phone/ServiceEndpoints.h"
#include "phone/WrittenNumber.h"
#include "rtc/linphone/LinphoneClient.h"
#include "rtc/linphone/SecuritySettings.h"
#include "skin/MessageBoxNotifier.h"
#include "sound/SoundPlayer.h"
#include "window/KeyToneSounds.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace {

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// One phone per settings folder: the same settings and files must not be used
// by two phones at once, while the demo (its own folders) may run beside one.
QString instanceKey(const QString& configPath)
{
    const QByteArray hash = QCryptographicHash::hash(configPath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("softphone-") + QString::fromLatin1(hash.left(12));
}

}  // namespace

int main(int argc, char* argv[])
{
    const QStringList arguments = argumentList(argc, argv);
    const LaunchOptions options = LaunchOptions::parse(arguments);
    switch (options.action) {
    case LaunchOptions::Action::Help:
        std::fputs(qPrintable(LaunchOptions::helpText()), stdout);
        return 0;
    case LaunchOptions::Action::Version:
        std::fputs(qPrintable(LaunchOptions::versionText()), stdout);
        return 0;
    case LaunchOptions::Action::Error:
        std::fprintf(stderr, "softphone: %s\nTry 'softphone --help'.\n", qPrintable(options.error));
        return 2;
    case LaunchOptions::Action::Run:
        break;
    }

    const bool platformOption =
        arguments.contains(QStringLiteral("-platform")) || arguments.contains(QStringLiteral("--platform"));
    if (desktopsession::lacksDisplay(QProcessEnvironment::systemEnvironment(), platformOption)) {
        std::fprintf(stderr, "%s\n", qPrintable(desktopsession::noDisplayText()));
        return 1;
    }
    // Before anything reads or makes a folder: never the root of the file system.
    const QString foldersProblem = userfolders::problem(QProcessEnvironment::systemEnvironment());
    if (!foldersProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(foldersProblem));
        return 1;
    }
    userfolders::dropRelativeBaseDirectories();
    std::optional<desktopsession::PlatformGuard> guard(std::in_place);
    QApplication app(argc, argv);
    guard.reset();
    QApplication::setApplicationName(QStringLiteral("softphone"));
    // No display name: the window system would add it to every caption, and each
    // window and message box has a caption of its own ("Input Error").
    QApplication::setApplicationVersion(QStringLiteral(SOFTPHONE_VERSION));
    // Lets the compositor match our windows with the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(SOFTPHONE_APP_ID));

    if (options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("softphone.*.debug=true\nsoftphone.*.info=true"));
    LinphoneClient::prepare();  // while the login dialog is up

    const QString configPath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                                   .filePath(QStringLiteral("softphone.ini"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), instanceKey(configPath));
    switch (instance.claim(options.link)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::NoAnswer:
        std::fprintf(stderr, "softphone: a phone is already running with these settings but does not answer\n");
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }

    MessageBoxNotifier notifier;
    IniSettingsStore settings(
        configPath, std::make_unique<LibsecretStore>(configPath),
        [&notifier](const QString& text) { notifier.notify(text, appinfo::Title, NoticeIcon::Information, nullptr); });

    const IniSettingsStore::Service service = settings.service();
    const ServiceEndpoints endpoints =
        ServiceEndpoints::resolve(service.server, service.webPage, options.server, options.webPage);
    // The saved password is the account's at this server only.
    settings.setAccountServer(endpoints.serverHost);

    // The program's own sounds: the key tones, and the speaker knob's ding (the
    // desktop's default sound when the file cannot be played).
    SoundPlayer sounds;
    keytonesounds::addTo(sounds);
    const QString dingPath = programfiles::locate(QStringLiteral("ding.wav"));
    sounds.add(dingPath, dingPath);
    sounds.setFallback(dingPath, [] { QApplication::beep(); });

    PhoneAssembly::Parts parts;
    parts.settings = &settings;
    parts.notifier = &notifier;
    parts.playKeyTone = [&sounds](const QString& resource) { sounds.play(resource); };
    parts.dataFolder = dataFolder;
    const bool verbose = options.verbose;
    const QString stunServer = ServiceEndpoints::resolveStun(service.stun, options.stun, endpoints.serverHost);
    // How SIP reaches the server and whether calls are encrypted: the option, the
    // settings, the defaults (UDP in the clear, as the service has always been).
    const securitysettings::Choice privacy =
        securitysettings::resolve(service.transport, options.transport, service.mediaEncryption);
    if (!privacy.warning.isEmpty())
        std::fprintf(stderr, "softphone: %s\n", qPrintable(privacy.warning));
    const QString caFile = service.caFile;
    NetworkChangeWatch networkWatch;
    parts.phone.clientFactory = [verbose, stunServer, service, privacy, caFile, &settings, &networkWatch] {
        const IniSettingsStore::Audio audio = settings.audio();
        LinphoneClient::Options engineOptions;
        engineOptions.verbose = verbose;
        engineOptions.devices = {audio.playback, audio.capture, audio.ring};
        engineOptions.echoCancellation = audio.echoCancellation;
        engineOptions.stunServer = stunServer;
        engineOptions.turnServer = service.turn;
        engineOptions.turnUser = service.turnUser;
        engineOptions.turnPassword = service.turnPassword;
        engineOptions.transport = privacy.transport;
        engineOptions.mediaEncryption = privacy.encryption;
        engineOptions.caFile = caFile;
        // The wizard applies the devices to the engine; they are kept here.
        engineOptions.tuningWizard = [&settings](rtc::IRTCTuning& tuning, quintptr parentWindow) {
            frmTuning wizard(tuning, QWidget::find(static_cast<WId>(parentWindow)));
            if (wizard.exec() != QDialog::Accepted)
                return;
            const rtc::SoundChoice chosen = wizard.choice();
            settings.setSoundDevices(chosen.playback, chosen.capture, chosen.ring);
        };
        auto client = std::make_unique<LinphoneClient>(engineOptions);
        QObject::connect(&networkWatch, &NetworkChangeWatch::changed, client.get(), &LinphoneClient::networkChanged);
        return client;
    };
    parts.phone.serverHost = endpoints.serverHost;
    parts.phone.internationalPrefix = writtennumber::prefixOrDefault(service.internationalPrefix);
    parts.phone.callsOverTls = privacy.transport == EngineOptions::Transport::Tls;
    parts.window.openMixer = &alsamixer::openDefault;
    parts.window.sounds = &sounds;
    parts.window.dingPath = dingPath;
    parts.window.webPage = endpoints.webPage;
    parts.notificationBus = QDBusConnection::sessionBus();
    parts.desktopEntry = QStringLiteral(SOFTPHONE_APP_ID);
    PhoneAssembly assembly(std::move(parts));
    // What a rewrite cut short by a crash or a kill left next to the user's files.
    assembly.removeLeftovers();
    Phone& phone = *assembly.phone;
    frmSoftphone& window = *assembly.window;

    // Every way out runs the window's exit sequence: a kill, Ctrl+C or a closed
    // terminal as the close button does; so does a quit from the session
    // manager at logout. (Its earlier request to save data comes while the
    // logout can still be cancelled, so nothing is ended there.)
    ProgramExit exits(window, phone);
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::received, &exits, &ProgramExit::leave);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &exits, &ProgramExit::closeWindows);

    // Numbers and links from later starts.
    CallLinkOpener opener(phone, window, notifier, &window);
    // Links handed over while the login dialog is still open wait for the window.
    bool shown = false;
    QString waiting = options.link;
    QObject::connect(&instance, &SingleInstance::messageReceived, &window, [&](const QString& text) {
        if (shown)
            opener.open(text);
        else if (!text.isEmpty())
            waiting = text;
    });

    if (!window.startUp() || exits.leaving()) {
        exits.waitForCallEnd();
        return 0;
    }
    window.show();
    shown = true;
    if (!waiting.isEmpty())
        opener.open(waiting);
    const int code = app.exec();
    exits.closeWindows();
    exits.waitForCallEnd();
    return code;
}
