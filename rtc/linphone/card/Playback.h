#pragma once

#include "rtc/linphone/card/DriftControl.h"
#include "rtc/linphone/card/PulseStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace card {

// A call's sound on its way to the speaker: written as it comes, with about
// `targetMs` queued ahead of the speaker; what piles up beyond that (after a
// gap, or as the clocks drift apart) is left out by the drift control. After
// the speaker ran dry the server waits for the target to be queued again
// before it plays on, so a gap never makes the delay longer.
class Playback {
public:
    struct Latency {
        int targetMs = 50;
        int slackMs = 20;
        int patienceMs = 200;
        int limitMs = 120;
    };

    Playback(std::shared_ptr<PulseServer> server, const std::string& device, const PulseStream::Format& format,
             const Latency& latency);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    bool ready() const { return m_stream.ready(); }
    bool alive() const { return m_stream.alive(); }
    std::string device() const { return m_stream.device(); }

    // Interleaved 16-bit samples, `frames` of them per channel (any thread).
    void write(const std::int16_t* samples, std::size_t frames);

    // Frames queued ahead of the speaker now (takes the lock).
    std::size_t queued() const;
    std::uint64_t underruns() const { return m_underruns.load(); }
    std::uint64_t leftOut() const;

private:
    std::size_t queuedLocked() const;
    static void onUnderflow(pa_stream* s, void* self);

    PulseStream::Format m_format;
    PulseStream m_stream;
    DriftControl m_drift;
    std::atomic<std::uint64_t> m_underruns{0};
};

}  // namespace card
