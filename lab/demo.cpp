// make demo: a calling service on this machine and the phone pointed at it.
// kamailio registers the demo account; an echo peer answers the demo number and
// sends back what it hears. Everything stops when the phone is closed.
// The phone runs with folders of its own (settings, phone book, history, and so
// its own keyring entry and instance), so the demo account never touches the
// person's.
#include "lab/SignalWatch.h"
#include "lab/SipLab.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QProcess>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Ctrl+C or a kill stops the phone and the service cleanly.
    SignalWatch interrupted;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the phone against a local demo service."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("phone"), QStringLiteral("The softphone executable."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    SipLab::Options options;
    options.phoneUser = QStringLiteral("1001");
    options.phonePassword = QStringLiteral("demo");
    options.peerUser = QStringLiteral("600");
    options.peerPassword = QStringLiteral("echo-peer");
    options.echo = true;
    SipLab lab(options);
    if (!lab.start()) {
        std::fprintf(stderr, "The demo service did not start:\n%s\n", qPrintable(lab.error()));
        return 1;
    }
    std::printf("Demo service on %s.\n"
                "  Log in with account 1001 and password demo, then call 600: it answers and echoes you.\n"
                "  Closing the phone stops the service.\n",
                qPrintable(lab.server()));
    std::fflush(stdout);

    const QString demoHome = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("softphone-demo"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(demoHome).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(demoHome).filePath(QStringLiteral("data")));
    std::printf("  The demo keeps its settings, phone book and history in %s.\n", qPrintable(demoHome));
    std::fflush(stdout);

    QProcess phone;
    phone.setProcessEnvironment(env);
    phone.setProcessChannelMode(QProcess::ForwardedChannels);
    phone.start(parser.positionalArguments().first(),
                {QStringLiteral("--server"), lab.server(), QStringLiteral("--stun"), QString()});
    if (!phone.waitForStarted(10000)) {
        std::fprintf(stderr, "The phone did not start: %s\n", qPrintable(phone.errorString()));
        return 1;
    }
    QObject::connect(&phone, &QProcess::finished, &app, [&app](int code) { app.exit(code); });
    QObject::connect(&interrupted, &SignalWatch::stopRequested, &app, [&] {
        phone.terminate();
        if (!phone.waitForFinished(3000))
            phone.kill();
        app.exit(0);
    });
    return app.exec();
}
