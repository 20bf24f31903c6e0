#pragma once

#include <QString>

// Plays the program's own sounds by name (what the name stands for is the
// player's business: see SoundPlayer). Failures are silent: a key or a knob
// works without its sound.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Reads and decodes the sound ahead, so that its first play is as quick as
    // the later ones; called when the control that plays it is set up.
    virtual void prepare(const QString& name) = 0;
    // Plays it once, cutting off any sound of this player still playing.
    virtual void play(const QString& name) = 0;
    // Plays it once unless a sound of this player is still playing, which goes
    // on undisturbed; then nothing plays.
    virtual void playIfQuiet(const QString& name) = 0;
};
