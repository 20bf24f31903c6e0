#include "phone/ServiceEndpoints.h"

const QString ServiceEndpoints::DefaultServerHost = QStringLiteral("sip.quorvix.com");
const QString ServiceEndpoints::DefaultWebPage = QStringLiteral("https://www.quorvix.com/");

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
