#pragma once

#include "sound/PulseServer.h"

#include <memory>
#include <string>

namespace card {

// The process's connection to the sound server, which the program's own
// sounds share (sound/).
using sound::Operation;
using sound::PulseDevice;
using sound::PulseServer;

// One stream of the sound server, playback or capture, on a device by its
// server name (empty: the server's default, which follows the desktop's
// default device). A named device the server does not know gives way to the
// default. Connected as it is made (waiting until the server has taken it);
// disconnected and released under the connection's lock as it goes, its callbacks
// cleared first so that none runs into what is gone.
class PulseStream {
public:
    enum class Direction { Playback, Capture };
    struct Format {
        int rate = 8000;
        int channels = 1;
        // As the sound server takes it: 16-bit little-endian, interleaved.
        pa_sample_spec spec() const
        {
            return {PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
        }
    };

    // A stream made corked moves no sound until uncorked (see Capture::start()).
    enum class Start { Now, Corked };

    PulseStream(std::shared_ptr<PulseServer> server, Direction direction, const std::string& device,
                const Format& format, const pa_buffer_attr& buffer, const char* name, Start start = Start::Now);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    bool ready() const { return m_ready; }
    // Made, and not dropped since by the server or with it (takes the lock).
    bool alive() const;
    const std::shared_ptr<PulseServer>& server() const { return m_server; }
    // Under the lock.
    pa_stream* stream() const { return m_stream; }
    // The server's name of the device it plays on or records from (takes the lock).
    std::string device() const;

private:
    bool connect(const std::string& device);
    void release();

    std::shared_ptr<PulseServer> m_server;
    Direction m_direction;
    pa_sample_spec m_spec{};
    pa_buffer_attr m_buffer{};
    Start m_start;
    std::string m_name;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
};

}  // namespace card
