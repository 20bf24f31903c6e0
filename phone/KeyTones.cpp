/*
 * Maps the twelve keypad characters to tone names, and tone names to DTMF codes and to resource
 * paths. The name is the link between them, so the spellings in toneNameFor and dtmfFor must stay
 * the same.
 */
#include "phone/KeyTones.h"

namespace keytones {

QString toneNameFor(QChar key)
{
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9'))
        return QStringLiteral("Tone%1.wav").arg(key);
    if (key == QLatin1Char('*'))
        return QStringLiteral("Tonestar.wav");
    if (key == QLatin1Char('#'))
        return QStringLiteral("Tonepnd.wav");
    return QString();
}

std::optional<rtc::DtmfTone> dtmfFor(const QString& toneName)
{
    for (int d = 0; d <= 9; ++d) {
        // The digit itself is cast to the enum, so DtmfTone's values 0 to 9 must stand for the
        // digits 0 to 9.
        if (toneName == QStringLiteral("Tone%1.wav").arg(d))
            return static_cast<rtc::DtmfTone>(d);
    }
    if (toneName == QLatin1String("Tonestar.wav"))
        return rtc::DtmfTone::Star;
    if (toneName == QLatin1String("Tonepnd.wav"))
        return rtc::DtmfTone::Pound;
    return std::nullopt;
}

QString resourceFor(const QString& toneName)
{
    return QStringLiteral(":/tones/") + toneName.toUpper();
}

bool isKeyCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#');
}

}  // namespace keytones
