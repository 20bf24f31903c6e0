/*
 * Spaces reconnection attempts with one single-shot timer: failed() arms it and is ignored while
 * it runs or after ten attempts, and reset() restarts the count.
 */
#include "rtc/linphone/ReconnectPace.h"

#include <QRandomGenerator>

ReconnectPace::ReconnectPace(int delayMs, QObject* parent) : QObject(parent), m_delayMs(delayMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (onAttempt)
            onAttempt();
    });
}

void ReconnectPace::failed()
{
    if (m_timer.isActive() || m_attempt >= Attempts)
        return;
    ++m_attempt;
    // The delay is uniform from half to all of m_delayMs: 1000 gives 500 to 1000 ms.
    m_timer.start(m_delayMs / 2 + static_cast<int>(QRandomGenerator::global()->bounded(m_delayMs / 2 + 1)));
}

void ReconnectPace::reset()
{
    m_timer.stop();
    m_attempt = 0;
}
