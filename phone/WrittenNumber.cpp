/*
 * Turns a written phone number into key characters and checks a configured international prefix,
 * both with the same key-character test from keytones.
 */
#include "phone/WrittenNumber.h"

#include "phone/KeyTones.h"

namespace writtennumber {

namespace {

bool isVisualSeparator(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')')
        || c == QLatin1Char(' ');
}

}  // namespace

std::optional<QString> normalize(const QString& written, const QString& internationalPrefix)
{
    QString number;
    bool keys = false;  // a digit, star or pound came
    for (const QChar c : written) {
        if (keytones::isKeyCharacter(c)) {
            number.append(c);
            keys = true;
        } else if (c == QLatin1Char('+') && number.isEmpty()) {
            number.append(internationalPrefix);  // the global form: only in front
        } else if (!isVisualSeparator(c)) {
            return std::nullopt;
        }
    }
    if (!keys)
        return std::nullopt;  // separators, or a "+" alone
    return number;
}

QString prefixOrDefault(const QString& setting)
{
    QString prefix = setting.trimmed();
    if (prefix.isEmpty())
        return DefaultInternationalPrefix;
    // A prefix holding any other character, a "+" among them, falls back to the default.
    for (const QChar c : prefix)
        if (!keytones::isKeyCharacter(c))
            return DefaultInternationalPrefix;
    return prefix;
}

}  // namespace writtennumber
