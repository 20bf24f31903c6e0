#include "sound/PulseSoundOutput.h"

#include "sound/PulseServer.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcSound, "softphone.sound", QtWarningMsg)

namespace {

// How far ahead of the speaker the server keeps a stream: short for clicks and
// key tones, which must be heard at once; longer for a looped ring, which then
// wakes the server's thread less often.
constexpr pa_usec_t OnceLatencyUs = 20 * 1000;
constexpr pa_usec_t LoopLatencyUs = 200 * 1000;

}  // namespace

struct PulseSoundOutput::Voice {
    Voice** slot = nullptr;  // the output's m_voice while it plays this; null once let go
    PcmSound sound;
    Repeat repeat = Repeat::Once;
    qsizetype offset = 0;  // next byte of the samples to write
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    bool abandoned = false;  // ended while the server was still making its stream
};

namespace {

using Voice = PulseSoundOutput::Voice;

// Lock held. Ends a voice, started or not; its output no longer points at it.
// A stream the server is still making cannot be disconnected yet: left alone it
// would become ready later and stay on the server, silent, for the life of the
// connection (one more sink input for every key tone cut off early). Such a
// voice stays, owned by nobody, until its stream is ready or has failed.
void finish(Voice* v)
{
    if (v->slot && *v->slot == v)
        *v->slot = nullptr;
    v->slot = nullptr;
    if (v->drain) {
        pa_operation_cancel(v->drain);
        pa_operation_unref(v->drain);
        v->drain = nullptr;
    }
    if (v->stream) {
        pa_stream_set_write_callback(v->stream, nullptr, nullptr);
        if (pa_stream_get_state(v->stream) == PA_STREAM_CREATING) {
            v->abandoned = true;
            return;
        }
        pa_stream_set_state_callback(v->stream, nullptr, nullptr);
        pa_stream_disconnect(v->stream);
        pa_stream_unref(v->stream);
    }
    delete v;
}

void writeLooped(Voice* v, size_t bytes)
{
    const QByteArray& data = v->sound.samples;
    while (bytes > 0) {
        const size_t chunk = std::min(bytes, static_cast<size_t>(data.size() - v->offset));
        if (pa_stream_write(v->stream, data.constData() + v->offset, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        v->offset = (v->offset + static_cast<qsizetype>(chunk)) % data.size();
        bytes -= chunk;
    }
}

}  // namespace

PulseSoundOutput::PulseSoundOutput(const char* role, QString sink)
    : m_server(sound::PulseServer::shared()), m_role(role), m_sink(std::move(sink))
{}

PulseSoundOutput::~PulseSoundOutput()
{
    const sound::PulseServer::Lock lock(*m_server);
    stopLocked();
}

void PulseSoundOutput::setSink(const QString& sink)
{
    const sound::PulseServer::Lock lock(*m_server);
    m_sink = sink;
}

bool PulseSoundOutput::isPlaying() const
{
    const sound::PulseServer::Lock lock(*m_server);
    return m_voice != nullptr;
}

void PulseSoundOutput::stop()
{
    const sound::PulseServer::Lock lock(*m_server);
    stopLocked();
}

void PulseSoundOutput::stopLocked()
{
    m_server->forget(this);
    if (m_voice)
        finish(m_voice);
}

void PulseSoundOutput::play(const PcmSound& sound, Repeat repeat)
{
    if (sound.frames() <= 0)
        return;
    const sound::PulseServer::Lock lock(*m_server);
    stopLocked();  // a new sound cuts off the one still playing
    auto* v = new Voice;
    v->slot = &m_voice;
    v->sound = sound;
    v->repeat = repeat;
    m_voice = v;
    const QByteArray sink = m_sink.toUtf8();
    m_server->whenReady(this, [v, sink, role = m_role](pa_context* context) {
        if (!context) {
            finish(v);
            return;
        }
        pa_sample_spec spec;
        spec.format = v->sound.encoding == PcmSound::Encoding::UInt8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        spec.rate = static_cast<uint32_t>(v->sound.rate);
        spec.channels = static_cast<uint8_t>(v->sound.channels);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, role);
        v->stream = pa_stream_new_with_proplist(context, "sound", &spec, nullptr, props);
        pa_proplist_free(props);
        if (!v->stream) {
            finish(v);
            return;
        }
        pa_stream_set_state_callback(
            v->stream,
            [](pa_stream* s, void* data) {
                auto* voice = static_cast<Voice*>(data);
                switch (pa_stream_get_state(s)) {
                case PA_STREAM_READY:
                    if (voice->abandoned) {
                        finish(voice);
                        break;
                    }
                    if (voice->repeat == Repeat::Once) {
                        // All of it at once, then drained: draining also starts
                        // playback of a sound shorter than the pre-buffer.
                        const QByteArray& d = voice->sound.samples;
                        pa_stream_write(s, d.constData(), static_cast<size_t>(d.size()), nullptr, 0, PA_SEEK_RELATIVE);
                        voice->drain = pa_stream_drain(
                            s,
                            [](pa_stream*, int, void* done) {
                                auto* ended = static_cast<Voice*>(done);
                                pa_operation_unref(ended->drain);
                                ended->drain = nullptr;
                                finish(ended);
                            },
                            voice);
                        if (!voice->drain)
                            finish(voice);
                    }
                    break;
                case PA_STREAM_FAILED:
                case PA_STREAM_TERMINATED:
                    finish(voice);
                    break;
                default:
                    break;
                }
            },
            v);
        if (v->repeat == Repeat::Loop)
            pa_stream_set_write_callback(
                v->stream, [](pa_stream*, size_t bytes, void* data) { writeLooped(static_cast<Voice*>(data), bytes); },
                v);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength =
            static_cast<uint32_t>(pa_usec_to_bytes(v->repeat == Repeat::Once ? OnceLatencyUs : LoopLatencyUs, &spec));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(v->stream, sink.isEmpty() ? nullptr : sink.constData(), &attr, flags, nullptr,
                                       nullptr)
            < 0)
            finish(v);
    });
}
