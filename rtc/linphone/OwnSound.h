#pragma once

#include "sound/PcmSound.h"
#include "sound/PulseSoundOutput.h"

#include <QString>

#include <optional>

// One sound the engine plays on this computer itself (the ring, the ring-back,
// the tuning wizard's test tone): decoded once when made, played on the
// desktop's sound server over the process's one connection to it.
class OwnSound {
public:
    // `role` as the sound server knows it: "phone" for rings, "event" for a test.
    OwnSound(const QString& resource, const char* role);

    // Nothing plays when the resource could not be read or decoded.
    void play(ISoundOutput::Repeat repeat);
    void stop() { m_output.stop(); }
    bool isPlaying() const { return m_output.isPlaying(); }
    // The server's name of the device for the next play; empty: its default.
    void setSink(const QString& sink) { m_output.setSink(sink); }

private:
    PulseSoundOutput m_output;
    std::optional<PcmSound> m_sound;
};
