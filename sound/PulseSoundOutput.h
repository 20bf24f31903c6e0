#pragma once

#include "sound/ISoundOutput.h"

#include <QString>

#include <memory>

namespace sound {
class PulseServer;
}

// Sounds on the desktop's sound server (PulseAudio, or PipeWire's service for
// its clients), on the process's one connection (sound::PulseServer), opened
// when the first output is created (at start-up, not at the first sound) and
// shared with the calls' streams. Each play is a stream of
// its own, visible to the server as a new sink input, and is told to start as
// soon as its samples are there: a sound shorter than the server's pre-buffer
// plays whole on its first play as on every later one. A play that comes while
// the server is still making the stream of the one before takes that stream
// over: an output has at most one stream in the making, however fast it is
// played, and every stream is released once the server has made it. The
// process has at most two in the making; further plays wait their turn, and
// one cut off or dropped before it never reaches the server.
//
// Called on one thread (the GUI thread); the stream callbacks run on the thread
// that runs the connection's loop (its waiter, or a call's media clock) under
// the connection's lock, which also guards m_voice.
class PulseSoundOutput final : public ISoundOutput {
public:
    // `role` tells the server what the sounds are ("event" for clicks and key
    // tones, "phone" for the ring); `sink` names a device, empty for the default.
    explicit PulseSoundOutput(const char* role = "event", QString sink = QString());
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    void play(const PcmSound& sound, Repeat repeat) override;
    void stop() override;
    bool isPlaying() const override;
    // For the next play; the server's default when empty or gone.
    void setSink(const QString& sink) override;

    struct Voice;  // one play: its stream and where it is in the samples

private:
    void stopLocked();

    std::shared_ptr<sound::PulseServer> m_server;
    const char* m_role;
    QString m_sink;
    Voice* m_voice = nullptr;
};
