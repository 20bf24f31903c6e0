#include "AlsaMixer.h"
#include "DingPlayer.h"
#include "IniSettingsStore.h"
#include "ProgramFiles.h"
#include "LibsecretStore.h"
#include "MessageBoxNotifier.h"
#include "LinphoneClient.h"
#include "PhoneDialogs.h"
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
#include <QThread>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("softphone"));
    QApplication::setApplicationDisplayName(QStringLiteral("Softphone"));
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
    LinphoneClient::prepare();  // while the login dialog is up

    const QString configPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("softphone.ini"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    MessageBoxNotifier notifier;
    IniSettingsStore settings(configPath, std::make_unique<LibsecretStore>(), [&notifier](const QString& text) {
        notifier.notify(text, appinfo::Title, NoticeIcon::Information);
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

    PhoneServices services;
    services.settings = &settings;
    services.notifier = &notifier;
    services.tones = &tones;
    services.dialogs = &dialogs;
    services.history = &history;
    const bool verbose = parser.isSet(verboseOption);
    services.clientFactory = [verbose, configPath] {
        LinphoneClient::Options options;
        options.verbose = verbose;
        options.settingsPath = configPath;
        return std::make_unique<LinphoneClient>(options);
    };
    services.openMixer = &alsamixer::openDefault;
    services.sounds = &ding;
    services.dingPath = programfiles::locate(QStringLiteral("ding.wav"));
    services.pause = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    services.serverHost = endpoints.serverHost;
    services.webPage = endpoints.webPage;

    frmSoftphone phone(std::move(services));
    if (!phone.startUp())
        return 0;
    phone.show();
    return app.exec();
}
