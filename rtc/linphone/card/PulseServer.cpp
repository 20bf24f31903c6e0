#include "rtc/linphone/card/PulseServer.h"

#include <algorithm>

namespace card {

std::shared_ptr<PulseServer> PulseServer::open()
{
    std::shared_ptr<PulseServer> server(new PulseServer);
    if (!server->connect())
        return nullptr;
    return server;
}

PulseServer::~PulseServer()
{
    {
        const Lock lock(*this);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
}

bool PulseServer::connected() const
{
    return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
}

bool PulseServer::runOnce(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    // In short rounds, so that the deadline is kept whatever the server does.
    return m_loop->runOnce(std::min<std::chrono::microseconds>(left, std::chrono::milliseconds(100))) >= 0;
}

void PulseServer::pump()
{
    const Lock lock(*this);
    // Round by round until nothing is left to do: a round reads from the
    // socket once (a message's header or its body) and runs what that
    // completed, or sends what was queued. Bounded, whatever the server sends.
    for (int round = 0; round < kRoundsPerPump; ++round) {
        if (m_loop->runOnce() <= 0)
            break;
    }
}

bool PulseServer::connect()
{
    const Lock lock(*this);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "softphone");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    m_context = pa_context_new_with_proplist(m_loop->api(), "softphone", props);
    pa_proplist_free(props);
    if (!m_context)
        return false;
    // Never start a sound server of our own: without one the calls are silent.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    return waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
}

namespace {

struct Listing {
    std::vector<PulseDevice>* out;
    int pending = 2;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*>(data);
    if (eol != 0) {
        --l->pending;
        return;
    }
    l->out->push_back({info->name ? info->name : "", info->description ? info->description : "", true});
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*>(data);
    if (eol != 0) {
        --l->pending;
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
    const Lock lock(*this);
    if (!connected())
        return out;
    Listing listing{&out};
    const Operation sinks(pa_context_get_sink_info_list(m_context, &onSink, &listing));
    const Operation sources(pa_context_get_source_info_list(m_context, &onSource, &listing));
    if (!sinks)
        --listing.pending;
    if (!sources)
        --listing.pending;
    // Not all came: the connection broke or the server stopped answering.
    if (!waitFor([&listing] { return listing.pending == 0; }))
        out.clear();
    return out;
}

}  // namespace card
