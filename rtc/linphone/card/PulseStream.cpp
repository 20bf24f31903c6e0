/*
 * Makes one playback or capture stream of the sound server on a shared PulseServer connection,
 * with every libpulse call under that connection's lock. connect() makes and connects the stream
 * and waits for the server to settle it. release() undoes that before each new attempt, on each
 * failure and from the destructor, so at most one stream is held at a time.
 */
#include "rtc/linphone/card/PulseStream.h"

namespace card {

PulseStream::PulseStream(std::shared_ptr<PulseServer> server, Direction direction, const std::string& device,
                         const Format& format, const pa_buffer_attr& buffer, const char* name, Start start)
    : m_server(std::move(server)), m_direction(direction), m_spec(format.spec()), m_buffer(buffer), m_start(start),
      m_name(name)
{
    // Either failure leaves m_ready false and no stream; a null server also makes the destructor
    // skip taking the lock.
    if (!m_server || !pa_sample_spec_valid(&m_spec))
        return;
    const PulseServer::Lock lock(*m_server);
    // The lock is held across both attempts, since connect() waits on the server through
    // waitFor(), which must run under it.
    m_ready = connect(device);
    // A device chosen and gone since: the default stands in.
    if (!m_ready && !device.empty())
        m_ready = connect(std::string());
}

PulseStream::~PulseStream()
{
    if (!m_server)
        return;
    const PulseServer::Lock lock(*m_server);
    release();
}

void PulseStream::release()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
    // Only a creating or ready stream is disconnected; a failed or terminated one is just
    // unreferenced.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

bool PulseStream::connect(const std::string& device)
{
    release();
    if (!m_server->connected())
        return false;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    m_stream = pa_stream_new_with_proplist(m_server->context(), m_name.c_str(), &m_spec, nullptr, props);
    pa_proplist_free(props);
    if (!m_stream)
        return false;
    // The latency asked for is the whole of it, the device's own buffer included;
    // timing kept up to date and interpolated so that the queue can be read at
    // any moment.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                                      | PA_STREAM_AUTO_TIMING_UPDATE
                                                      | (m_start == Start::Corked ? PA_STREAM_START_CORKED : 0));
    // A null device lets the server choose its own default.
    const char* const dev = device.empty() ? nullptr : device.c_str();
    const int rc = m_direction == Direction::Playback
                     ? pa_stream_connect_playback(m_stream, dev, &m_buffer, flags, nullptr, nullptr)
                     : pa_stream_connect_record(m_stream, dev, &m_buffer, flags);
    if (rc < 0) {
        release();
        return false;
    }
    // The result is not needed: a timeout leaves the state at CREATING, which fails the READY
    // check below just as a failed stream does.
    m_server->waitFor([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        release();
        return false;
    }
    return true;
}

bool PulseStream::alive() const
{
    if (!m_ready)
        return false;
    const PulseServer::Lock lock(*m_server);
    // m_ready only records how the constructor went; the state is read again because the server
    // may have failed or ended the stream since.
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

std::string PulseStream::device() const
{
    if (!m_server)
        return {};
    const PulseServer::Lock lock(*m_server);
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return {};
    const char* name = pa_stream_get_device_name(m_stream);
    return name ? name : "";
}

}  // namespace card
