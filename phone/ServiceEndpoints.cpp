#include "phone/ServiceEndpoints.h"

const QString ServiceEndpoints::DefaultServerHost = QStringLiteral("sip.quorvix.com");
const QString ServiceEndpoints::DefaultWebPage = QStringLiteral("https://www.quorvix.com/");
const QString ServiceEndpoints::DefaultStunServer = QStringLiteral("stun.quorvix.com:3478");

ServiceEndpoints ServiceEndpoints::resolve(const QString& settingsServer, const QString& settingsWebPage,
                                           const QString& optionServer, const QString& optionWebPage)
{
    ServiceEndpoints e;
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

QString ServiceEndpoints::resolveStun(const std::optional<QString>& setting, const std::optional<QString>& option)
{
    if (option)
        return option->trimmed();
    if (setting)
        return setting->trimmed();
    return DefaultStunServer;
}
