/*
 * Keeps the two per-second call clocks: CallDuration counts up with carries from seconds to
 * minutes to hours, and CreditClock splits a credit in seconds into hours, minutes and seconds,
 * counts it down with borrows and formats it.
 */
#include "phone/CallClocks.h"

#include <limits>

void CallDuration::tick()
{
    if (++intConnectedSeconds == 60) {
        intConnectedSeconds = 0;
        ++timemin;
    }
    if (timemin == 60) {
        timemin = 0;
        ++timehr;
    }
}

void CreditClock::start(const QString& creditSeconds)
{
    bool ok = false;
    const int credit = creditSeconds.trimmed().toInt(&ok);
    // Text that is not a number, or is outside the 16-bit range, keeps the previous timesec. For
    // example, "3725" becomes 1, 2 and 5, shown as 01:02:05.
    if (ok && credit >= std::numeric_limits<qint16>::min() && credit <= std::numeric_limits<qint16>::max())
        timesec = static_cast<qint16>(credit);
    timehr1 = static_cast<qint16>(timesec / 3600);
    timesec = static_cast<qint16>(timesec % 3600);
    timemin1 = static_cast<qint16>(timesec / 60);
    timesec = static_cast<qint16>(timesec % 60);
}

void CreditClock::tick()
{
    // Borrows from minutes, then from hours; at 00:00:00 nothing changes, so the clock rests at
    // zero.
    if (timesec > 0) {
        --timesec;
    } else if (timemin1 > 0) {
        --timemin1;
        timesec = 59;
    } else if (timehr1 > 0) {
        --timehr1;
        timemin1 = 59;
        timesec = 59;
    }
}

QString CreditClock::caption() const
{
    const auto two = [](qint16 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("Credit Time ") + two(timehr1) + QLatin1Char(':') + two(timemin1) + QLatin1Char(':')
         + two(timesec);
}
