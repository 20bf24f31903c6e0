#include "phone/AccountText.h"

namespace account {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// One character of a SIP user part (RFC 3261: unreserved and user-unreserved;
// the escaped form "%" HEX HEX is judged by the caller).
bool isUserCharacter(QChar c)
{
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
        return true;
    static const QString allowed = QStringLiteral("-_.!~*'()&=+$,;?/");
    return allowed.contains(c);
}

// The first character that keeps the text from being a SIP user part, or -1.
qsizetype firstNonUserCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            if (i + 2 < text.size() && isHexDigit(text.at(i + 1)) && isHexDigit(text.at(i + 2))) {
                i += 2;
                continue;
            }
            return i;
        }
        if (!isUserCharacter(c))
            return i;
    }
    return -1;
}

// The character at i, as a person would name it in a message.
QString characterName(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c == QLatin1Char(' '))
        return QStringLiteral("a blank");
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QStringLiteral("\"%1\"").arg(text.mid(i, 2));
    return QStringLiteral("\"%1\"").arg(c);
}

}  // namespace

QString accountProblem(const QString& account)
{
    if (account.isEmpty())
        return QStringLiteral("No account number is saved. Please log in with your account number.");
    if (account.size() > MaxAccountLength)
        return QStringLiteral("The account number is longer than %1 characters. "
                              "Please log in with your account number.")
            .arg(MaxAccountLength);
    // Whole characters: a pair of surrogates is one, a lone half is unprintable.
    for (qsizetype i = 0; i < account.size(); ++i) {
        char32_t c = account.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < account.size() && account.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(account.at(i), account.at(i + 1));
            ++i;
        }
        if (!QChar::isPrint(c))
            return QStringLiteral("The account number holds characters that cannot be typed. "
                                  "Please log in with your account number.");
    }
    if (const qsizetype bad = firstNonUserCharacter(account); bad >= 0)
        return QStringLiteral("The account number cannot hold %1: it becomes part of the phone's SIP address, "
                              "which takes only the letters A to Z, digits and - _ . ! ~ * ' ( ) & = + $ , ; ? / "
                              "(and %, followed by two hexadecimal digits). Please check your account number.")
            .arg(characterName(account, bad));
    return QString();
}

}  // namespace account
