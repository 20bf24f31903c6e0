#include "account/SecretKey.h"

QString SecretKey::normalisedServer(const QString& server)
{
    QString host = server.trimmed().toLower();
    QString port;
    // "[v6]:port" or "host:port"; a bare IPv6 literal has no brackets and no port.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = host.startsWith(QLatin1Char('['));
    if (colon > 0 && (bracketed ? host.at(colon - 1) == QLatin1Char(']') : host.indexOf(QLatin1Char(':')) == colon)) {
        port = host.mid(colon);
        host.truncate(colon);
    }
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host + port;
}
