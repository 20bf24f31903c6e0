/*
 * Reads a provisioning profile by walking its start elements. The first must be provision, which
 * gives the key and lifetime. A user element gives the account, password and URI, and a sipsrv
 * element gives the registrar or proxy by its role.
 */
#include "rtc/linphone/ProfileXml.h"

#include <QXmlStreamReader>

std::optional<ProfileXml> ProfileXml::parse(const QString& text)
{
    ProfileXml p;
    bool sawRoot = false;
    bool sawUser = false;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const auto name = xml.name();
        if (!sawRoot) {
            if (name != QLatin1String("provision"))
                return std::nullopt;
            sawRoot = true;
            p.key = a.value(QLatin1String("key")).toString();
            bool ok = false;
            const int expires = a.value(QLatin1String("expires")).toInt(&ok);
            // Only a positive whole number replaces the default 600; "0" or a non-number keeps it.
            if (ok && expires > 0)
                p.expires = expires;
        } else if (name == QLatin1String("user")) {
            sawUser = true;
            p.account = a.value(QLatin1String("account")).toString();
            p.password = a.value(QLatin1String("password")).toString();
            p.userUri = a.value(QLatin1String("uri")).toString();
        } else if (name == QLatin1String("sipsrv")) {
            const QString role = a.value(QLatin1String("role")).toString();
            const QString addr = a.value(QLatin1String("addr")).toString();
            if (role == QLatin1String("registrar"))
                p.registrar = addr;
            else if (role == QLatin1String("proxy"))
                p.proxy = addr;
        }
    }
    if (xml.hasError() || !sawUser || p.account.isEmpty() || p.registrar.isEmpty())
        return std::nullopt;
    // Without a uri attribute the URI is built: account 100 with registrar h:5060 gives
    // sip:100@h:5060.
    if (p.userUri.isEmpty())
        p.userUri = QStringLiteral("sip:") + p.account + QLatin1Char('@') + p.registrar;
    return p;
}
