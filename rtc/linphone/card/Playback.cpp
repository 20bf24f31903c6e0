/*
 * Plays a call's sound through a stream whose server buffer targets latency.targetMs. A
 * DriftControl, with the Latency's millisecond values turned into frames, trims each written block
 * according to how much the stream's timing says is queued. Underflows are counted through a
 * server callback that is set once the stream is ready and cleared in the destructor, both under
 * the server's lock.
 */
#include "rtc/linphone/card/Playback.h"

namespace card {

namespace {

std::size_t framesIn(int ms, int rate)
{
    // For example, 50 ms at 48000 Hz is 2400 frames, and at 8000 Hz it is 400.
    return static_cast<std::size_t>(ms) * static_cast<std::size_t>(rate) / 1000U;
}

pa_buffer_attr playbackBuffer(const PulseStream::Format& format, const Playback::Latency& latency)
{
    const pa_sample_spec spec = format.spec();
    pa_buffer_attr b{};
    b.maxlength = static_cast<uint32_t>(-1);
    // For example, 50 ms of 16-bit stereo at 48000 Hz gives a tlength of 9600 bytes.
    b.tlength = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(latency.targetMs) * 1000, &spec));
    // The server asks for more in steps of 10 ms; after running dry it starts
    // again once the target is queued.
    b.minreq = static_cast<uint32_t>(pa_usec_to_bytes(10 * 1000, &spec));
    // A value of -1 leaves this field to the server's default.
    b.prebuf = static_cast<uint32_t>(-1);
    b.fragsize = static_cast<uint32_t>(-1);
    return b;
}

DriftControl::Settings driftSettings(const PulseStream::Format& format, const Playback::Latency& latency)
{
    DriftControl::Settings s;
    s.target = framesIn(latency.targetMs, format.rate);
    s.slack = framesIn(latency.slackMs, format.rate);
    s.patience = framesIn(latency.patienceMs, format.rate);
    s.limit = framesIn(latency.limitMs, format.rate);
    return s;
}

}  // namespace

Playback::Playback(std::shared_ptr<PulseServer> server, const std::string& device, const PulseStream::Format& format,
                   const Latency& latency)
    : m_format(format), m_stream(std::move(server), PulseStream::Direction::Playback, device, format,
                                 playbackBuffer(format, latency), "call"),
      m_drift(driftSettings(format, latency))
{
    if (!m_stream.ready())
        return;
    const PulseServer::Lock lock(*m_stream.server());
    // The callback holds this as its context, so the destructor must remove it before the object
    // goes away.
    pa_stream_set_underflow_callback(m_stream.stream(), &Playback::onUnderflow, this);
    // The queue is read from the stream's timing: have it before the first write.
    const Operation update(pa_stream_update_timing_info(m_stream.stream(), nullptr, nullptr));
    if (update)
        m_stream.server()->waitFor([&update] { return !update.running(); });
}

Playback::~Playback()
{
    if (!m_stream.ready())
        return;
    const PulseServer::Lock lock(*m_stream.server());
    pa_stream_set_underflow_callback(m_stream.stream(), nullptr, nullptr);
}

void Playback::onUnderflow(pa_stream*, void* self)
{
    ++static_cast<Playback*>(self)->m_underruns;
}

std::size_t Playback::queuedLocked() const
{
    pa_usec_t usec = 0;
    int negative = 0;
    // If the latency is unknown or negative, the queue counts as empty, so the drift control keeps
    // every frame.
    if (pa_stream_get_latency(m_stream.stream(), &usec, &negative) < 0 || negative)
        return 0;
    // For example, 60000 µs at 48000 Hz is 2880 frames.
    return static_cast<std::size_t>(usec * static_cast<pa_usec_t>(m_format.rate) / 1000000U);
}

std::size_t Playback::queued() const
{
    if (!m_stream.ready())
        return 0;
    const PulseServer::Lock lock(*m_stream.server());
    return queuedLocked();
}

std::uint64_t Playback::leftOut() const
{
    if (!m_stream.ready())
        return 0;
    const PulseServer::Lock lock(*m_stream.server());
    return m_drift.leftOut();
}

void Playback::write(const std::int16_t* samples, std::size_t frames)
{
    if (!m_stream.ready() || frames == 0)
        return;
    const std::size_t channels = static_cast<std::size_t>(m_format.channels);
    const PulseServer::Lock lock(*m_stream.server());
    pa_stream* const s = m_stream.stream();
    // A stream that is no longer ready, for example one that failed, drops the block.
    if (pa_stream_get_state(s) != PA_STREAM_READY)
        return;
    // Quietness is judged over all of the block's interleaved samples, frames × channels.
    const std::size_t kept = m_drift.keep(queuedLocked(), frames, DriftControl::quiet(samples, frames * channels));
    if (kept == 0)
        return;
    // Only the first kept frames are written, so any frames left out are the block's tail.
    pa_stream_write(s, samples, kept * channels * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace card
