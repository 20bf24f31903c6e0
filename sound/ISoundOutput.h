#pragma once

#include "sound/PcmSound.h"

// Where the program's own sounds go (key tones, the knob's ding, the ring).
// One output plays one sound at a time: a new play cuts off the one before.
// Failures are silent: the program works without its sounds.
class ISoundOutput {
public:
    enum class Repeat { Once, Loop };

    virtual ~ISoundOutput() = default;
    virtual void play(const PcmSound& sound, Repeat repeat) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};
