#pragma once

#include "sound/PcmSound.h"

#include <QString>

// Where one of the program's own sounds goes (a key tone, the knob's ding, the
// ring). One output plays one sound at a time: a new play cuts off the one
// before. Failures are silent: the program works without its sounds.
class ISoundOutput {
public:
    enum class Repeat { Once, Loop };

    virtual ~ISoundOutput() = default;
    virtual void play(const PcmSound& sound, Repeat repeat) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // The device for the next play, by the sound server's name; empty: its default.
    virtual void setSink(const QString& sink) = 0;
};
