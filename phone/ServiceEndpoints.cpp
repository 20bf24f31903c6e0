/*
 * Chooses the server host, web page and STUN server from the built-in values, the settings file
 * and the command line, with the command line first. resolve treats blank text as not given.
 * resolveStun treats an absent optional as not given, and a present one, even a blank one, as the
 * answer.
 */
#include "phone/ServiceEndpoints.h"

const QString ServiceEndpoints::DefaultServerHost = QStringLiteral("sip.quorvix.com");
const QString ServiceEndpoints::DefaultWebPage = QStringLiteral("https://www.quorvix.com/");
const QString ServiceEndpoints::DefaultStunServer = QStringLiteral("stun.quorvix.com:3478");

ServiceEndpoints ServiceEndpoints::resolve(const QString& settingsServer, const QString& settingsWebPage,
                                           const QString& optionServer, const QString& optionWebPage)
{
    ServiceEndpoints e;
    // A chosen option or setting is returned trimmed; the fallback is returned as it stands.
    const auto pick = [](const QString& option, const QString& setting, const QString& fallback) {
        if (!option.trimmed().isEmpty())
            return option.trimmed();
        if (!setting.trimmed().isEmpty())
            return setting.trimmed();
        return fallback;
    };
    e.serverHost = pick(optionServer, settingsServer, DefaultServerHost);
    e.webPage = pick(optionWebPage, settingsWebPage, DefaultWebPage);
    return e;
}

QString ServiceEndpoints::resolveStun(const std::optional<QString>& setting, const std::optional<QString>& option,
                                      const QString& serverHost)
{
    // A given option wins even when it trims to empty, which means no STUN server.
    if (option)
        return option->trimmed();
    if (setting)
        return setting->trimmed();
    QString host = serverHost.trimmed();
    if (host.isEmpty() || host.compare(DefaultServerHost, Qt::CaseInsensitive) == 0)
        return DefaultStunServer;
    // "host", "host:port", "[v6]" or "[v6]:port": the host, brackets kept.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        // Example: "[::1]:5061" keeps "[::1]" and gives "[::1]:3478"; a "[" with no "]" keeps the
        // whole text.
        if (close > 0)
            host.truncate(close + 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        // Example: "sip.example.org:5060" becomes "sip.example.org", then "sip.example.org:3478".
        host.truncate(host.indexOf(QLatin1Char(':')));
    } else if (host.contains(QLatin1Char(':'))) {
        // Example: "2001:db8::1" has several colons and no brackets, so it becomes
        // "[2001:db8::1]:3478".
        host = QLatin1Char('[') + host + QLatin1Char(']');  // a bare IPv6 literal
    }
    return host + QStringLiteral(":3478");
}
