// The phone's rules on the real engine, without a window, for the network lab:
// run inside the lab's phone namespace, it logs in to the given server and says
// what happens, one line each on standard output:
//   status <text>        the status line changed ("Ready To Call ...", "Incoming", ...)
//   incoming <uri>       a call rings
//   message <text>       a message box the window would show
//   notice <text>        what the status line's tooltip tells of the call (why it
//                        ended, no sound, a bad line), empty when it goes
// and takes commands on standard input, one a line:
//   call <number> | answer | hangup | quit
//   resume               what the desktop says as the machine wakes from suspend
// The engine gets the program's own options (nothing but the defaults, and
// --bind where a lab keeps everything on one address; --jitter-ms,
// --fixed-jitter and --no-echo-cancellation to try the engine's settings;
// --transport and --ca-file as the settings file gives them), so the lab sees
// what the program does.
#include "phone/ISavedAccount.h"
#include "phone/Phone.h"
#include "rtc/linphone/LinphoneClient.h"
#include "desktop/NetworkChangeWatch.h"
#include "phone/ServiceEndpoints.h"
#include "rtc/linphone/SecuritySettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// The account the login dialog would have saved; the password stays in memory.
class MemoryAccount final : public ISavedAccount {
public:
    QString read(Setting setting) override { return m_values.value(setting); }
    void erase(Setting setting) override { m_values.remove(setting); }
    void write(Setting setting, const QString& value) { m_values.insert(setting, value); }

private:
    QMap<Setting, QString> m_values;
};

void say(const char* what, const QString& text)
{
    std::printf("%s %s\n", what, qPrintable(text));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The phone on the real engine, driven by lines (network lab)"));
    parser.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("registrar host:port"),
                                    QStringLiteral("host"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("account number"), QStringLiteral("user"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("pw"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("the engine's warnings on stderr"));
    const QCommandLineOption stun(QStringLiteral("stun"), QStringLiteral("STUN server host:port (empty: none)"),
                                  QStringLiteral("host"));
    const QCommandLineOption turn(QStringLiteral("turn"),
                                  QStringLiteral("TURN server host:port, with --turn-user and --turn-password"),
                                  QStringLiteral("host"));
    const QCommandLineOption turnUser(QStringLiteral("turn-user"), QStringLiteral("TURN user"), QStringLiteral("user"));
    const QCommandLineOption turnPassword(QStringLiteral("turn-password"), QStringLiteral("TURN password"),
                                          QStringLiteral("pw"));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("the one local address for SIP and media (default: all)"),
                                  QStringLiteral("address"));
    const QCommandLineOption jitter(QStringLiteral("jitter-ms"),
                                    QStringLiteral("the call audio's jitter buffer to start with (ms)"),
                                    QStringLiteral("ms"));
    const QCommandLineOption fixedJitter(QStringLiteral("fixed-jitter"), QStringLiteral("no adaptive jitter buffer"));
    const QCommandLineOption noEcho(QStringLiteral("no-echo-cancellation"),
                                    QStringLiteral("calls without echo cancellation (to tell its share)"));
    const QCommandLineOption transport(QStringLiteral("transport"), QStringLiteral("udp (default), tcp or tls"),
                                       QStringLiteral("protocol"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    QStringLiteral("a provider's own certificate authority (PEM), as CaFile="),
                                    QStringLiteral("file"));
    parser.addOptions({server, user, password, stun, turn, turnUser, turnPassword, verbose, bind, jitter, fixedJitter,
                       noEcho, transport, caFile});
    parser.process(app);
    if (!parser.isSet(server) || !parser.isSet(user)) {
        std::fprintf(stderr, "netlab-phone: --server and --user are needed\n");
        return 2;
    }

    LinphoneClient::prepare();
    MemoryAccount saved;
    saved.write(ISavedAccount::Setting::Account, parser.value(user));
    saved.write(ISavedAccount::Setting::Password, parser.value(password));
    saved.write(ISavedAccount::Setting::Sip, QString());
    saved.write(ISavedAccount::Setting::Save, QStringLiteral("no"));

    Phone::Services services;
    services.account = &saved;
    const bool engineLog = parser.isSet(verbose);
    const QString stunServer = ServiceEndpoints::resolveStun(
        std::nullopt, parser.isSet(stun) ? std::optional<QString>(parser.value(stun)) : std::nullopt,
        parser.value(server));
    NetworkChangeWatch networkWatch;
    const QString bindAddress = parser.value(bind);
    const int jitterMs = parser.isSet(jitter) ? parser.value(jitter).toInt() : EngineOptions{}.jitterMs;
    const bool adaptiveJitter = !parser.isSet(fixedJitter);
    const bool echoCancellation = !parser.isSet(noEcho);
    const QStringList relay{parser.value(turn), parser.value(turnUser), parser.value(turnPassword)};
    const securitysettings::Choice privacy = securitysettings::resolve(QString(), parser.value(transport), QString());
    const QString authority = parser.value(caFile);
    services.clientFactory = [engineLog, stunServer, relay, bindAddress, jitterMs, adaptiveJitter, echoCancellation,
                              privacy, authority, &networkWatch] {
        LinphoneClient::Options options;
        options.verbose = engineLog;
        options.bindAddress = bindAddress;
        options.jitterMs = jitterMs;
        options.adaptiveJitter = adaptiveJitter;
        options.echoCancellation = echoCancellation;
        options.stunServer = stunServer;
        options.turnServer = relay.at(0);
        options.turnUser = relay.at(1);
        options.turnPassword = relay.at(2);
        options.transport = privacy.transport;
        options.mediaEncryption = privacy.encryption;
        options.caFile = authority;
        // Whole SIP messages too, as the integration tests take it.
        options.traceSip = qEnvironmentVariableIntValue("SOFTPHONE_ENGINE_VERBOSE") != 0;
        auto client = std::make_unique<LinphoneClient>(options);
        QObject::connect(&networkWatch, &NetworkChangeWatch::changed, client.get(), &LinphoneClient::networkChanged);
        return client;
    };
    services.serverHost = parser.value(server);
    services.askForAccount = [] { return LoginOutcome::LoggedIn; };
    services.dialToneGapMs = 0;
    Phone phone(std::move(services));
    QObject::connect(&phone, &Phone::statusChanged, [](const QString& text) { say("status", text); });
    QObject::connect(&phone, &Phone::incomingCall, [](const QString&, const QString& uri) { say("incoming", uri); });
    QObject::connect(&phone, &Phone::message,
                     [](const QString& text, const QString&, NoticeIcon) { say("message", text); });
    QObject::connect(&phone, &Phone::noticeChanged, [](const QString& text) { say("notice", text); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {  // the lab went away
            input.setEnabled(false);
            phone.prepareExit();
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            if (command == QLatin1String("call")) {
                phone.setNumber(line.section(QLatin1Char(' '), 1));
                phone.callButton();
            } else if (command == QLatin1String("answer")) {
                phone.answerCall();
            } else if (command == QLatin1String("hangup")) {
                phone.endCallButton();
            } else if (command == QLatin1String("resume")) {
                // As logind's PrepareForSleep(false) reaches the phone.
                emit networkWatch.changed();
            } else if (command == QLatin1String("quit")) {
                phone.prepareExit();
                QCoreApplication::quit();
            } else if (!command.isEmpty()) {
                say("unknown", line);
            }
        }
    });

    phone.reset();
    if (!phone.logIn())
        return 1;
    return QCoreApplication::exec();
}
