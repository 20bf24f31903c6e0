#pragma once

#include <QString>

// Plays a short key tone from the program's resources, cutting off the one still
// playing. Failures are silent: a key works without its sound.
class IKeyTonePlayer {
public:
    virtual ~IKeyTonePlayer() = default;
    virtual void play(const QString& resource) = 0;
};
