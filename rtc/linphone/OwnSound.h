#pragma once

#include "sound/ISoundOutput.h"
#include "sound/SoundPlayer.h"

#include <QString>

// One sound the engine plays on this computer itself (the ring, the ring-back,
// the tuning wizard's test tone): decoded once when made, played on the
// desktop's sound server over the process's one connection to it. Each is a
// player of its own, so the ring never cuts off a key tone nor one of them the other.
class OwnSound {
public:
    // `role` as the sound server knows it: "phone" for rings, "event" for a test.
    OwnSound(const QString& resource, const char* role);

    // Nothing plays when the resource could not be read or decoded.
    void play(ISoundOutput::Repeat repeat) { m_player.play(m_resource, repeat); }
    void stop() { m_player.stop(m_resource); }
    bool isPlaying() const { return m_player.isPlaying(m_resource); }
    // The server's name of the device for the next play; empty: its default.
    void setSink(const QString& sink) { m_player.setSink(m_resource, sink); }

private:
    QString m_resource;  // the sound's name in the player
    SoundPlayer m_player;
};
