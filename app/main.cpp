#include "AlsaMixer.h"
#include "CallLog.h"
#include "DingPlayer.h"
#include "IniSettingsStore.h"
#include "ProgramFiles.h"
#include "LibsecretStore.h"
#include "MessageBoxNotifier.h"
#include "Phone.h"
#include "LinphoneClient.h"
#include "PhoneDialogs.h"
#include "PhoneBookFile.h"
#include "RecentCallFile.h"
#include "ServiceEndpoints.h"
#include "SoundEffectTonePlayer.h"
#include "frmSoftphone.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("softphone"));
    // No display name: the window system would add it to every caption, and each
    // window and message box has a caption of its own ("Input Error").
    QApplication::setApplicationVersion(QStringLiteral(SOFTPHONE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A SIP softphone for the calling service."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("The service's SIP server (host or host:port)."),
                                          QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption webOption(QStringLiteral("web-page"),
                                       QStringLiteral("The address the banner opens."), QStringLiteral("URL"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Log more (never secrets)."));
    parser.addOption(serverOption);
    parser.addOption(webOption);
    parser.addOption(verboseOption);
    parser.process(app);

    if (parser.isSet(verboseOption))
        QLoggingCategory::setFilterRules(QStringLiteral("softphone.*.debug=true\nsoftphone.*.info=true"));

    const QString configPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("softphone.ini"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    MessageBoxNotifier notifier;
    IniSettingsStore settings(configPath, std::make_unique<LibsecretStore>(), [&notifier](const QString& text) {
        notifier.notify(text, appinfo::Title, NoticeIcon::Information, nullptr);
    });

    QSettings service(configPath, QSettings::IniFormat);
    const ServiceEndpoints endpoints = ServiceEndpoints::resolve(
        service.value(QStringLiteral("Service/Server")).toString(),
        service.value(QStringLiteral("Service/WebPage")).toString(), parser.value(serverOption),
        parser.value(webOption));

    SoundEffectTonePlayer tones;
    DingPlayer ding;
    RecentCallFile history(dataFolder);
    PhoneDialogs dialogs(settings, notifier, dataFolder);
    // What a rewrite cut short by a crash or a kill left next to the user's files.
    history.removeLeftovers();
    PhoneBookFile(dataFolder).removeLeftovers();

    Phone::Services phoneServices;
    phoneServices.settings = &settings;
    const bool verbose = parser.isSet(verboseOption);
    phoneServices.clientFactory = [verbose, configPath] {
        LinphoneClient::Options options;
        options.verbose = verbose;
        options.settingsPath = configPath;
        return std::make_unique<LinphoneClient>(options);
    };
    phoneServices.serverHost = endpoints.serverHost;
    Phone phone(std::move(phoneServices));

    // Around the phone: key tones played here, ended calls kept in the history.
    CallLog callLog(history, &notifier);
    QObject::connect(&phone, &Phone::keyTone, [&tones](const QString& resource) { tones.play(resource); });
    QObject::connect(&phone, &Phone::callEnding, [&callLog](const QString& number, const CallDuration& d) {
        callLog.record(number, d.timehr, d.timemin, d.intConnectedSeconds);
    });

    WindowServices windowServices;
    windowServices.notifier = &notifier;
    windowServices.dialogs = &dialogs;
    windowServices.openMixer = &alsamixer::openDefault;
    windowServices.sounds = &ding;
    windowServices.dingPath = programfiles::locate(QStringLiteral("ding.wav"));
    windowServices.webPage = endpoints.webPage;

    frmSoftphone window(phone, std::move(windowServices));
    callLog.setOwner(&window);
    if (!window.startUp())
        return 0;
    window.show();
    return app.exec();
}
