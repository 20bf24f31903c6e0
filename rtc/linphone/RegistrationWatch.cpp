#include "rtc/linphone/RegistrationWatch.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

RegistrationWatch::RegistrationWatch(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (onLapsed)
            onLapsed();
    });
}

void RegistrationWatch::granted(int seconds)
{
    if (seconds <= 0) {
        stop();
        return;
    }
    m_timer.start(lapseAfterMs(seconds));
}

void RegistrationWatch::stop()
{
    m_timer.stop();
}

int RegistrationWatch::lapseAfterMs(int seconds)
{
    // The binding ends at the whole of its lifetime, counted from the answer
    // that granted it (the registrar counted from a little earlier). Before
    // that the binding holds, whatever became of a renewal: a registrar that
    // renewed it and whose answer was lost still has the phone. A day at most:
    // a timer's range, and no registrar grants more.
    return static_cast<int>(std::min<qint64>(seconds, 86400) * 1000);
}

int RegistrationWatch::grantedSeconds(const QString& contact, const QString& expires, int requested)
{
    static const QRegularExpression parameter(QStringLiteral(R"re(;\s*expires\s*=\s*"?(\d{1,9})"?)re"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Parameters inside <...> belong to the URI, not to the binding.
    static const QRegularExpression uri(QStringLiteral("<[^>]*>"));
    const QString bindings = QString(contact).remove(uri);
    int smallest = std::numeric_limits<int>::max();
    for (auto it = parameter.globalMatch(bindings); it.hasNext();) {
        const int value = it.next().captured(1).toInt();
        if (value > 0)
            smallest = std::min(smallest, value);
    }
    if (smallest != std::numeric_limits<int>::max())
        return smallest;
    bool ok = false;
    const int header = expires.trimmed().toInt(&ok);
    if (ok && header > 0)
        return header;
    return requested;
}
