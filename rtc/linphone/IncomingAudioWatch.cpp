/*
 * Polls a packet counter every LookMs and calls onSilent once after SilentMs without change; a
 * change re-arms it.
 */
#include "rtc/linphone/IncomingAudioWatch.h"

IncomingAudioWatch::IncomingAudioWatch(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(LookMs);
    connect(&m_timer, &QTimer::timeout, this, &IncomingAudioWatch::look);
}

void IncomingAudioWatch::start(std::function<std::uint64_t()> packetsReceived)
{
    m_count = std::move(packetsReceived);
    // The count at start is the baseline, not news.
    m_last = m_count ? m_count() : 0;
    m_silentMs = 0;
    m_told = false;
    m_timer.start();
}

void IncomingAudioWatch::stop()
{
    m_timer.stop();
    m_count = nullptr;
}

void IncomingAudioWatch::look()
{
    if (!m_count)
        return;
    const std::uint64_t now = m_count();
    if (now != m_last) {
        m_last = now;
        m_silentMs = 0;
        m_told = false;
        return;
    }
    // With 1000 and 5000 ms, the fifth unchanged look in a row fires.
    m_silentMs += LookMs;
    if (m_silentMs >= SilentMs && !m_told) {
        m_told = true;
        if (onSilent)
            onSilent();
    }
}
