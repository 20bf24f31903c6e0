/*
 * Splits "host[:port]" into a bare host and a port, keeping the default when no port in 1..65535
 * follows.
 */
#include "rtc/linphone/HostPort.h"

namespace hostport {

std::pair<QString, quint16> split(const QString& text, quint16 defaultPort)
{
    QString host = text.trimmed();
    quint16 port = defaultPort;
    const auto takePort = [&port](const QString& digits) {
        bool ok = false;
        const uint p = digits.toUInt(&ok);
        if (ok && p > 0 && p < 65536)
            port = static_cast<quint16>(p);
    };
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        // For "[::1]:5060", close is 4, which gives port "5060" and host "::1"; without "]" the
        // text stays whole.
        if (close > 0) {
            if (host.mid(close + 1).startsWith(QLatin1Char(':')))
                takePort(host.mid(close + 2));
            host = host.mid(1, close - 1);
        }
    } else if (host.count(QLatin1Char(':')) == 1) {
        // This branch needs exactly one colon, because a bare IPv6 literal has several and keeps
        // the default port.
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        takePort(host.mid(colon + 1));
        host.truncate(colon);
    }
    return {host, port};
}

}  // namespace hostport
