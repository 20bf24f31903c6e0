#pragma once

#include <QString>

// Plays a sound file without cutting off one of ours that is still playing; when
// the file cannot be played, the desktop's default sound plays instead.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void playNoStop(const QString& path) = 0;
};
