/*
 * Judges whether a saved account number can be used. It returns a sentence the user can act on, or
 * empty text when the number passes. It checks emptiness first, then length, then that each whole
 * character is printable.
 */
#include "account/AccountText.h"

namespace account {

QString accountProblem(const QString& account)
{
    if (account.isEmpty())
        return QStringLiteral("No account number is saved. Please log in with your account number.");
    // size() counts UTF-16 units, so a character beyond the Basic Multilingual Plane uses two of
    // the fifteen.
    if (account.size() > MaxAccountLength)
        return QStringLiteral("The saved account number is longer than %1 characters. "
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
            return QStringLiteral("The saved account number holds characters that cannot be typed. "
                                  "Please log in with your account number.");
    }
    return QString();
}

}  // namespace account
