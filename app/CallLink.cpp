// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CallLink.h"

#include <QUrl>

namespace {

bool isKeyCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#');
}

// tel: numbers may carry visual separators (RFC 3966) that are not part of the
// number itself; a space in a pasted number is the same kind of thing.
bool isVisualSeparator(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')')
        || c == QLatin1Char(' ');
}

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

CallLink CallLink::parse(const QString& text)
{
    QString rest = text.trimmed();
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString scheme = rest.left(colon).toLower();
        if (scheme != QLatin1String("sip") && scheme != QLatin1String("sips") && scheme != QLatin1String("tel")
            && scheme != QLatin1String("callto"))
            return {};
        rest = userPart(rest.mid(colon + 1));
    }
    QString number;
    for (QChar c : rest) {
        if (isKeyCharacter(c))
            number.append(c);
        else if (!isVisualSeparator(c))
            return {};
    }
    if (number.isEmpty())
        return {};
    return {true, number};
}
