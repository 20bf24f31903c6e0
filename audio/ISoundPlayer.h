#pragma once

#include <QString>

// Plays a sound file without cutting off one of ours that is still playing; when
// the file cannot be played, the desktop's default sound plays instead.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Reads and decodes the file ahead, so that its first play is as quick as
    // the later ones; called when the control that plays it is set up.
    virtual void prepare(const QString& path) = 0;
    virtual void playNoStop(const QString& path) = 0;
};
