#include "rtc/linphone/card/PulseServer.h"

#include <mutex>

namespace card {

std::shared_ptr<PulseServer> PulseServer::shared()
{
    static std::mutex guard;
    static std::weak_ptr<PulseServer> current;
    const std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<PulseServer> server = current.lock();
    if (server) {
        const PulseLoopLock l(server->loop());
        if (server->connected())
            return server;
    }
    server.reset(new PulseServer);
    if (!server->m_running || !server->connect())
        return nullptr;
    current = server;
    return server;
}

PulseServer::PulseServer() : m_loop(pa_threaded_mainloop_new())
{
    if (m_loop && pa_threaded_mainloop_start(m_loop) >= 0)
        m_running = true;
}

PulseServer::~PulseServer()
{
    if (!m_loop)
        return;
    if (m_running) {
        {
            const PulseLoopLock lock(m_loop);
            if (m_context) {
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
                m_context = nullptr;
            }
        }
        pa_threaded_mainloop_stop(m_loop);
    }
    pa_threaded_mainloop_free(m_loop);
}

bool PulseServer::connected() const
{
    return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
}

bool PulseServer::connect()
{
    const PulseLoopLock lock(m_loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "softphone");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "softphone", props);
    pa_proplist_free(props);
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseServer::onState, this);
    // Never start a sound server of our own: without one the calls are silent.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    return waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
}

void PulseServer::onState(pa_context*, void* self)
{
    static_cast<PulseServer*>(self)->wake();
}

namespace {

struct Listing {
    PulseServer* server;
    std::vector<PulseDevice>* out;
    int pending = 2;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*>(data);
    if (eol != 0) {
        --l->pending;
        l->server->wake();
        return;
    }
    l->out->push_back({info->name ? info->name : "", info->description ? info->description : "", true});
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*>(data);
    if (eol != 0) {
        --l->pending;
        l->server->wake();
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    l->out->push_back({info->name ? info->name : "", info->description ? info->description : "", false});
}

}  // namespace

std::vector<PulseDevice> PulseServer::devices()
{
    std::vector<PulseDevice> out;
    const PulseLoopLock lock(m_loop);
    if (!connected())
        return out;
    Listing listing{this, &out};
    const Operation sinks(pa_context_get_sink_info_list(m_context, &onSink, &listing));
    const Operation sources(pa_context_get_source_info_list(m_context, &onSource, &listing));
    if (!sinks)
        --listing.pending;
    if (!sources)
        --listing.pending;
    if (!waitFor([&listing] { return listing.pending == 0; })) {
        // The connection broke: the callbacks no longer run, drop what came.
        out.clear();
    }
    return out;
}

}  // namespace card
