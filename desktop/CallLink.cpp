// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/CallLink.h"

#include <QUrl>

namespace {

// The user part of an address: what comes after the scheme and before '@',
// without URI parameters (';...') or headers ('?...').
QString userPart(QString rest)
{
    if (rest.startsWith(QLatin1String("//")))  // callto://number
        rest = rest.mid(2);
    const int at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0)
        rest = rest.left(at);
    for (QChar stop : {QLatin1Char(';'), QLatin1Char('?')}) {
        const int cut = rest.indexOf(stop);
        if (cut >= 0)
            rest = rest.left(cut);
    }
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // '#' travels percent-encoded in links (a bare one would start a fragment).
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

}  // namespace

CallLink CallLink::parse(const QString& text, const QString& internationalPrefix)
{
    QString rest = text.trimmed();
    bool privateCall = false;
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString scheme = rest.left(colon).toLower();
        if (scheme != QLatin1String("sip") && scheme != QLatin1String("sips") && scheme != QLatin1String("tel")
            && scheme != QLatin1String("callto"))
            return {};
        privateCall = scheme == QLatin1String("sips");
        rest = userPart(rest.mid(colon + 1));
    }
    const std::optional<QString> number = writtennumber::normalize(rest, internationalPrefix);
    if (!number)
        return {};
    return {true, *number, privateCall};
}
