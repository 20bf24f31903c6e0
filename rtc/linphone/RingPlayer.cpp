/*
 * Holds the two looping call sounds, each an OwnSound made by load() for the "phone" role. Every
 * other method first checks that its sound exists, so calls made before load() do nothing. Calling
 * load() again replaces both sounds.
 */
#include "rtc/linphone/RingPlayer.h"

#include "rtc/linphone/OwnSound.h"

RingPlayer::RingPlayer() = default;
RingPlayer::~RingPlayer() = default;

void RingPlayer::load(const QString& ringResource, const QString& ringbackResource)
{
    m_ring = std::make_unique<OwnSound>(ringResource, "phone");
    m_ringback = std::make_unique<OwnSound>(ringbackResource, "phone");
}

void RingPlayer::playRing(bool play)
{
    if (!m_ring)
        return;
    // The isPlaying check keeps a repeated request from restarting the loop in mid-ring. Stopping
    // the ring, unlike the ring-back, is asked for even when it is not playing.
    if (play && !m_ring->isPlaying())
        m_ring->play(ISoundOutput::Repeat::Loop);
    else if (!play)
        m_ring->stop();
}

void RingPlayer::playRingback(bool play)
{
    if (!m_ringback)
        return;
    if (play && !m_ringback->isPlaying())
        m_ringback->play(ISoundOutput::Repeat::Loop);
    else if (!play && m_ringback->isPlaying())
        m_ringback->stop();
}

bool RingPlayer::ringbackPlaying() const
{
    return m_ringback && m_ringback->isPlaying();
}

void RingPlayer::setRingSink(const QString& sink)
{
    if (m_ring)
        m_ring->setSink(sink);
}

void RingPlayer::setRingbackSink(const QString& sink)
{
    if (m_ringback)
        m_ringback->setSink(sink);
}
