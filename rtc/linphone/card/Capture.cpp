/*
 * Records a call's microphone sound through a PulseStream. The server thread's onRead() copies
 * each fragment into a deque under a mutex, trimmed to keepMs. The reading side drains it with
 * available() and take(). A capture made corked records nothing until start(). The read callback
 * is set in the constructor and cleared in the destructor, both under the server lock.
 */
#include "rtc/linphone/card/Capture.h"

#include <algorithm>
#include <vector>

namespace card {

namespace {

// Only the fragment size is chosen; -1 leaves each other field to the server. For example, 16-bit
// mono at 48000 Hz with 20 ms gives 1920 bytes.
pa_buffer_attr captureBuffer(const PulseStream::Format& format, int fragmentMs)
{
    const pa_sample_spec spec = format.spec();
    pa_buffer_attr b{};
    b.maxlength = static_cast<uint32_t>(-1);
    b.tlength = static_cast<uint32_t>(-1);
    b.minreq = static_cast<uint32_t>(-1);
    b.prebuf = static_cast<uint32_t>(-1);
    b.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(fragmentMs) * 1000, &spec));
    return b;
}

}  // namespace

// m_keep counts samples, not frames. For example, keepMs 200 at 48000 Hz stereo gives
// 200*48000/1000*2 = 19200 samples.
Capture::Capture(std::shared_ptr<PulseServer> server, const std::string& device, const PulseStream::Format& format,
                 int fragmentMs, PulseStream::Start start, int keepMs)
    : m_format(format), m_keep(static_cast<std::size_t>(keepMs) * static_cast<std::size_t>(format.rate) / 1000U
                               * static_cast<std::size_t>(format.channels)),
      m_stream(std::move(server), PulseStream::Direction::Capture, device, format, captureBuffer(format, fragmentMs),
               "call", start)
{
    // A stream that failed gets no callback, so the capture stays empty.
    if (!m_stream.ready())
        return;
    const PulseServer::Lock lock(*m_stream.server());
    pa_stream_set_read_callback(m_stream.stream(), &Capture::onRead, this);
}

Capture::~Capture()
{
    if (!m_stream.ready())
        return;
    const PulseServer::Lock lock(*m_stream.server());
    // Cleared before the members go, so the server never calls back into a destroyed Capture.
    pa_stream_set_read_callback(m_stream.stream(), nullptr, nullptr);
}

void Capture::onRead(pa_stream* s, std::size_t, void* self)
{
    auto* const c = static_cast<Capture*>(self);
    // Drains every fragment that is waiting, not just the one this callback announced.
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        const std::size_t count = bytes / sizeof(std::int16_t);
        if (data) {
            c->append(static_cast<const std::int16_t*>(data), count);
        } else {
            // A hole in the recording: silence in its place.
            const std::vector<std::int16_t> silence(count, 0);
            c->append(silence.data(), count);
        }
        pa_stream_drop(s);
    }
}

void Capture::append(const std::int16_t* samples, std::size_t count)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.insert(m_samples.end(), samples, samples + count);
    // Counted before trimming, so dropped frames still count in received().
    m_received += count / static_cast<std::size_t>(m_format.channels);
    if (m_samples.size() > m_keep) {
        const std::size_t channels = static_cast<std::size_t>(m_format.channels);
        std::size_t drop = m_samples.size() - m_keep;
        // Rounds the drop up to whole frames so the buffer still starts on a frame. For example,
        // with 2 channels and 3 samples over the limit, 4 are dropped.
        drop += (channels - drop % channels) % channels;
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(drop));
    }
}

std::size_t Capture::available() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.size() / static_cast<std::size_t>(m_format.channels);
}

std::size_t Capture::take(std::int16_t* out, std::size_t frames)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t channels = static_cast<std::size_t>(m_format.channels);
    // Only whole frames are copied, so a trailing partial frame waits for the rest.
    const std::size_t n = std::min(frames, m_samples.size() / channels) * channels;
    std::copy_n(m_samples.begin(), n, out);
    m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(n));
    return n / channels;
}

void Capture::start()
{
    if (!m_stream.ready())
        return;
    const PulseServer::Lock lock(*m_stream.server());
    // A cork value of 0 uncorks the stream. The returned operation is held by Operation and not
    // waited for.
    const Operation uncork(pa_stream_cork(m_stream.stream(), 0, nullptr, nullptr));
}

std::uint64_t Capture::received() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

}  // namespace card
