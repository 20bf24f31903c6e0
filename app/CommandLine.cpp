// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QCommandLineParser>

namespace {

// These options exist only so that the parser takes Qt's own arguments without calling them
// unknown. With a value name, the option consumes the following argument as its value, as in
// "-platform wayland". Without one, as for "reverse", it takes no value.
QCommandLineOption hidden(const QString& name, const QString& valueName = QString())
{
    QCommandLineOption option(name, QString(), valueName);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

}  // namespace

LaunchOptions LaunchOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform wayland); QApplication
    // takes them out of argv later.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Declared as plain options, so parse() only reports them and the caller chooses what to
    // print.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("HOST"));
    const QCommandLineOption web(QStringLiteral("web-page"), QString(), QStringLiteral("URL"));
    const QCommandLineOption stun(QStringLiteral("stun"), QString(), QStringLiteral("HOST"));
    const QCommandLineOption transport(QStringLiteral("transport"), QString(), QStringLiteral("PROTOCOL"));
    const QCommandLineOption verbose(QStringLiteral("verbose"));
    parser.addOptions({help, version, server, web, stun, transport, verbose});
    // Each of these Qt options takes a value, so the word after it is not taken as the number to
    // dial.
    for (const char* qtOption : {"platform", "display", "style", "qwindowgeometry", "qwindowtitle", "qwindowicon",
                                 "platformtheme", "stylesheet"})
        parser.addOption(hidden(QString::fromLatin1(qtOption), QStringLiteral("value")));
    parser.addOption(hidden(QStringLiteral("reverse")));

    LaunchOptions result;
    // Fails on an unknown option or a missing value. errorText() is then the one line shown to the
    // user.
    if (!parser.parse(arguments)) {
        result.action = Action::Error;
        result.error = parser.errorText();
        return result;
    }
    // Help is checked first and version second. Both take effect before the later checks, so
    // "--help a b" shows help rather than the two-address error.
    if (parser.isSet(help)) {
        result.action = Action::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = Action::Version;
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    // No positional argument is fine: value(0) then gives an empty string, meaning no link.
    if (positional.size() > 1) {
        result.action = Action::Error;
        result.error = QStringLiteral("Only one number or address can be given.");
        return result;
    }
    result.link = positional.value(0);
    // value() is empty when the option is absent, so "--server ''" reads the same as no --server.
    // Only --stun uses isSet(), so that an explicit empty value can mean no STUN server.
    result.server = parser.value(server);
    result.webPage = parser.value(web);
    if (parser.isSet(stun))
        result.stun = parser.value(stun);
    if (parser.isSet(transport)) {
        // Normalised before the check: " TLS " becomes "tls" and passes, while "ssl", or an empty
        // value, gets the error.
        result.transport = parser.value(transport).trimmed().toLower();
        if (result.transport != QLatin1String("udp") && result.transport != QLatin1String("tcp")
            && result.transport != QLatin1String("tls")) {
            result.action = Action::Error;
            result.error = QStringLiteral("--transport takes udp, tcp or tls.");
            return result;
        }
    }
    result.verbose = parser.isSet(verbose);
    return result;
}

QString LaunchOptions::helpText()
{
    return QStringLiteral("Usage: softphone [OPTIONS] [NUMBER-OR-ADDRESS]\n"
                          "A SIP softphone for the calling service.\n"
                          "\n"
                          "NUMBER-OR-ADDRESS is a number or a sip:, sips:, tel: or callto: address. It is put\n"
                          "into the number box of the phone (the one already running, if there is one); the\n"
                          "call starts only when you press Call.\n"
                          "\n"
                          "Options:\n"
                          "  --server HOST[:PORT]  the service's SIP registrar and proxy\n"
                          "  --web-page URL        the page the banner opens\n"
                          "  --stun HOST[:PORT]    the STUN server for calls behind a router (empty: none)\n"
                          "  --transport PROTOCOL  udp, tcp or tls: how SIP reaches the server (default udp;\n"
                          "                        tls checks the server's certificate and encrypts calls)\n"
                          "  --verbose             log more (passwords are never logged)\n"
                          "  -h, --help            show this help and exit\n"
                          "  -v, --version         show the version and exit\n"
                          "\n"
                          "The phone needs a desktop session (X11 or Wayland).\n");
}

QString LaunchOptions::versionText()
{
    // SOFTPHONE_VERSION must expand to a string literal at build time, because it is joined to the
    // text around it by adjacent-literal concatenation.
    return QStringLiteral("softphone " SOFTPHONE_VERSION "\n");
}
