#pragma once

#include "sound/ISoundOutput.h"
#include "sound/ISoundPlayer.h"
#include "sound/PcmSound.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The program's own sounds, each added under a name with the file or Qt
// resource (":/...") that holds it, read and decoded once when prepared and
// played from memory. The sounds of one player behave as one program's sounds
// do: a play cuts off whichever of them still plays, playIfQuiet() waits for
// none. Each sound has an output of its own, so that it carries its own role
// and sink to the sound server; all of them share the process's one
// connection to it.
//
// Used on one thread (the GUI thread).
class SoundPlayer final : public ISoundPlayer {
public:
    // Makes the output of one sound, with the role the sound server is told.
    using OutputMaker = std::function<std::unique_ptr<ISoundOutput>(const char* role)>;

    SoundPlayer();  // on the desktop's sound server
    explicit SoundPlayer(OutputMaker makeOutput);
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // `role` as the sound server knows it: "event" for clicks and key tones,
    // "phone" for rings. Nothing is read yet. A name added again is replaced.
    void add(const QString& name, const QString& source, const char* role = "event");
    // Runs instead when the sound's file cannot be read or decoded (the knob's
    // ding: the desktop's default sound).
    void setFallback(const QString& name, std::function<void()> fallback);
    // The sound's device, by the server's name, from its next play; empty: the default.
    void setSink(const QString& name, const QString& sink);

    // Decoded once: a sound ready is never read again. One that could not be
    // read is tried again at its next play (the file may be there now).
    void prepare(const QString& name) override;
    void prepareAll();
    // The sound ready under a name; none before it is prepared, or when it
    // could not be read or decoded, or for a name never added.
    std::optional<PcmSound> prepared(const QString& name) const;

    void play(const QString& name) override { play(name, ISoundOutput::Repeat::Once); }
    // A loop plays until stopped or cut off by another play. A sound that
    // cannot be played cuts nothing off; its fallback runs.
    void play(const QString& name, ISoundOutput::Repeat repeat);
    void playIfQuiet(const QString& name) override;
    void stop(const QString& name);
    void stopAll();
    bool isPlaying(const QString& name) const;
    bool isAnyPlaying() const;

private:
    struct Sound {
        QString source;
        std::unique_ptr<ISoundOutput> output;
        std::optional<PcmSound> pcm;
        std::function<void()> fallback;
    };

    Sound* find(const QString& name);
    const Sound* find(const QString& name) const;
    // The sound decoded, reading it now if it is not yet; null when it cannot be.
    const PcmSound* ready(Sound& sound);
    void start(Sound& sound, ISoundOutput::Repeat repeat);

    OutputMaker m_makeOutput;
    std::map<QString, Sound> m_sounds;
};
