#pragma once

#include "rtc/linphone/card/PulseStream.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace card {

// A call's sound from the microphone: the server hands it over in fragments
// of `fragmentMs`, read as the connection is pumped; take() hands it on. What is not taken
// is kept up to `keepMs`, the oldest dropped beyond that, so that a reader
// that fell behind never speaks late.
class Capture {
public:
    Capture(std::shared_ptr<PulseServer> server, const std::string& device, const PulseStream::Format& format,
            int fragmentMs, PulseStream::Start start = PulseStream::Start::Now, int keepMs = 200);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool ready() const { return m_stream.ready(); }
    bool alive() const { return m_stream.alive(); }
    std::string device() const { return m_stream.device(); }

    // Frames (one sample per channel) waiting to be taken.
    std::size_t available() const;
    // Copies up to `frames` frames into `out`; returns how many.
    std::size_t take(std::int16_t* out, std::size_t frames);
    // Starts the recording of a capture made corked (takes the lock; the
    // server hears of it when the connection is next pumped).
    void start();
    // Frames received since it started, those dropped included.
    std::uint64_t received() const;

private:
    static void onRead(pa_stream* s, std::size_t bytes, void* self);
    void append(const std::int16_t* samples, std::size_t count);

    PulseStream::Format m_format;
    std::size_t m_keep;
    PulseStream m_stream;
    mutable std::mutex m_mutex;
    std::deque<std::int16_t> m_samples;
    std::uint64_t m_received = 0;
};

}  // namespace card
