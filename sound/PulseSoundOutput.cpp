#include "sound/PulseSoundOutput.h"

#include "sound/PulseServer.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <deque>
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
    Voice** slot = nullptr;  // the output's m_voice while it owns this; null once let go
    // What the output wants played now: set by each play, cleared by a stop.
    bool wanted = true;
    PcmSound sound;
    Repeat repeat = Repeat::Once;
    QByteArray sink;       // empty: the server's default
    QByteArray role;       // what the server is told the sound is
    qsizetype offset = 0;  // next byte of the samples to write
    pa_stream* stream = nullptr;
    // What the stream was made for: its format, latency and device.
    pa_sample_spec madeFor{};
    Repeat madeForRepeat = Repeat::Once;
    QByteArray madeForSink;
    pa_operation* drain = nullptr;
    bool queued = false;  // waiting for its turn to be made (Making)
    bool making = false;  // its stream is being made, and counted in Making
};

namespace {

using Voice = PulseSoundOutput::Voice;
using Repeat = ISoundOutput::Repeat;

pa_sample_spec specOf(const PcmSound& sound)
{
    pa_sample_spec spec;
    spec.format = sound.encoding == PcmSound::Encoding::UInt8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(sound.rate);
    spec.channels = static_cast<uint8_t>(sound.channels);
    return spec;
}

// Streams the server is making for the process's sounds, and the plays waiting
// for their turn. A server short of CPU takes seconds to make one stream, and
// each it makes must then be released again: plays that come and go meanwhile
// (outputs dropped, sounds cut off) wait here instead, and one that is no longer
// wanted when its turn comes never reaches the server. Guarded by the
// connection's lock, as the voices are.
struct Making {
    static constexpr int kAtOnce = 2;  // a ring and a key tone
    int count = 0;
    std::deque<Voice*> queue;
};

Making& making()
{
    static Making m;
    return m;
}

bool creating(const Voice* v)
{
    return v->stream && pa_stream_get_state(v->stream) == PA_STREAM_CREATING;
}

// Not made yet: waiting for its turn, or its stream still being made.
bool unmade(const Voice* v)
{
    return v->queued || creating(v);
}

// Lock held. Ends a voice, started or not; its output no longer points at it.
// A stream the server is still making cannot be disconnected yet: left alone it
// would become ready later and stay on the server, silent, for the life of the
// connection. Such a voice stays, owned by nobody, until its stream is ready
// or has failed.
void finish(Voice* v)
{
    if (v->queued) {
        auto& queue = making().queue;
        queue.erase(std::remove(queue.begin(), queue.end(), v), queue.end());
        v->queued = false;
    }
    if (v->slot && *v->slot == v)
        *v->slot = nullptr;
    v->slot = nullptr;
    v->wanted = false;
    if (v->drain) {
        pa_operation_cancel(v->drain);
        pa_operation_unref(v->drain);
        v->drain = nullptr;
    }
    if (v->stream) {
        pa_stream_set_write_callback(v->stream, nullptr, nullptr);
        if (pa_stream_get_state(v->stream) == PA_STREAM_CREATING)
            return;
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

void makeStream(Voice* v, pa_context* context);

// Lock held: the voice's stream is made now if few are being made, else once
// its turn comes.
void request(Voice* v, pa_context* context)
{
    Making& m = making();
    if (m.count < Making::kAtOnce) {
        makeStream(v, context);
        return;
    }
    v->queued = true;
    m.queue.push_back(v);
}

// Lock held, on the loop's thread: a stream has left the making; the next play
// still wanted takes its place. On a connection that failed, what waits ends.
void madeOne(Voice* v, pa_context* context)
{
    Making& m = making();
    v->making = false;
    --m.count;
    const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    while (m.count < Making::kAtOnce && !m.queue.empty()) {
        Voice* next = m.queue.front();
        m.queue.pop_front();
        next->queued = false;
        if (ready && next->slot && next->wanted)
            makeStream(next, context);
        else
            finish(next);
    }
}

// Lock held, on the loop's thread: the voice's stream is ready. It plays what
// its output wants now, which may have changed while the server made it.
void startPlaying(Voice* v, pa_stream* s)
{
    if (!v->slot || !v->wanted) {  // stopped, or its output gone, meanwhile
        finish(v);
        return;
    }
    const pa_sample_spec want = specOf(v->sound);
    if (!pa_sample_spec_equal(&want, &v->madeFor) || v->repeat != v->madeForRepeat || v->sink != v->madeForSink) {
        // Taken over by a sound of another format, latency or device: made
        // again for it, now that this one can be released.
        pa_context* context = pa_stream_get_context(s);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
        v->stream = nullptr;
        request(v, context);
        return;
    }
    if (v->repeat == Repeat::Loop)
        return;  // the server asks for the samples (writeLooped)
    // All of it at once, then drained: draining also starts playback of a
    // sound shorter than the pre-buffer.
    const QByteArray& d = v->sound.samples;
    pa_stream_write(s, d.constData(), static_cast<size_t>(d.size()), nullptr, 0, PA_SEEK_RELATIVE);
    v->drain = pa_stream_drain(
        s,
        [](pa_stream*, int, void* done) {
            auto* ended = static_cast<Voice*>(done);
            pa_operation_unref(ended->drain);
            ended->drain = nullptr;
            finish(ended);
        },
        v);
    if (!v->drain)
        finish(v);
}

// Lock held: a new stream for what the voice wants, on a ready context.
void makeStream(Voice* v, pa_context* context)
{
    const pa_sample_spec spec = specOf(v->sound);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, v->role.constData());
    v->stream = pa_stream_new_with_proplist(context, "sound", &spec, nullptr, props);
    pa_proplist_free(props);
    if (!v->stream) {
        finish(v);
        return;
    }
    v->madeFor = spec;
    v->madeForRepeat = v->repeat;
    v->madeForSink = v->sink;
    v->offset = 0;
    pa_stream_set_state_callback(
        v->stream,
        [](pa_stream* s, void* data) {
            auto* voice = static_cast<Voice*>(data);
            const pa_stream_state_t state = pa_stream_get_state(s);
            // What runs below may end the voice, or make it a new stream.
            if (voice->making && state != PA_STREAM_CREATING)
                madeOne(voice, pa_stream_get_context(s));
            switch (state) {
            case PA_STREAM_READY:
                startPlaying(voice, s);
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
            v->stream, [](pa_stream*, size_t bytes, void* data) { writeLooped(static_cast<Voice*>(data), bytes); }, v);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength =
        static_cast<uint32_t>(pa_usec_to_bytes(v->repeat == Repeat::Once ? OnceLatencyUs : LoopLatencyUs, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(v->stream, v->sink.isEmpty() ? nullptr : v->sink.constData(), &attr, flags, nullptr,
                                   nullptr)
        < 0) {
        finish(v);
        return;
    }
    v->making = true;
    ++making().count;
}

}  // namespace

PulseSoundOutput::PulseSoundOutput(const char* role, QString sink)
    : m_server(sound::PulseServer::shared()), m_role(role), m_sink(std::move(sink))
{}

PulseSoundOutput::~PulseSoundOutput()
{
    const sound::PulseServer::Lock lock(*m_server);
    m_server->forget(this);
    if (m_voice)
        finish(m_voice);  // one still being made is released once the server answers
}

void PulseSoundOutput::setSink(const QString& sink)
{
    const sound::PulseServer::Lock lock(*m_server);
    m_sink = sink;
}

bool PulseSoundOutput::isPlaying() const
{
    const sound::PulseServer::Lock lock(*m_server);
    return m_voice != nullptr && m_voice->wanted;
}

void PulseSoundOutput::stop()
{
    const sound::PulseServer::Lock lock(*m_server);
    stopLocked();
}

void PulseSoundOutput::stopLocked()
{
    m_server->forget(this);
    if (!m_voice)
        return;
    // A stream still being made stays this output's, wanted for nothing: the
    // next play takes it over rather than making one more. One waiting for its
    // turn costs the server nothing and simply ends.
    if (creating(m_voice))
        m_voice->wanted = false;
    else
        finish(m_voice);
}

void PulseSoundOutput::play(const PcmSound& sound, Repeat repeat)
{
    if (sound.frames() <= 0)
        return;
    const sound::PulseServer::Lock lock(*m_server);
    if (m_voice && unmade(m_voice)) {
        // The server is still making the stream of the play before (key tones
        // typed faster than it answers): this play takes it over, so an output
        // never has more than one stream in the making. A server that is slow
        // to link new streams (PipeWire) otherwise sees hundreds at once, gives
        // up on them, and they stay on it, never answered, never released.
        m_voice->wanted = true;
        m_voice->sound = sound;
        m_voice->repeat = repeat;
        m_voice->sink = m_sink.toUtf8();
        m_voice->offset = 0;
        return;
    }
    stopLocked();  // a new sound cuts off the one still playing
    auto* v = new Voice;
    v->slot = &m_voice;
    v->sound = sound;
    v->repeat = repeat;
    v->sink = m_sink.toUtf8();
    v->role = m_role;
    m_voice = v;
    m_server->whenReady(this, [v](pa_context* context) {
        if (!context) {
            finish(v);
            return;
        }
        request(v, context);
    });
}
