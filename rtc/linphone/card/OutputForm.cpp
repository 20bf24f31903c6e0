/*
 * Finds the form factor and active port type of the sink a card plays on, by asking the shared
 * sound-server connection while holding its lock. For the default card it first asks the server
 * for its default sink's name and then matches sinks by that name; for any other card it matches a
 * sink by its description. Each request waits at most kPatience, and the server's callbacks fill a
 * local Query or optional that the wait checks.
 */
#include "rtc/linphone/card/OutputForm.h"

#include "rtc/linphone/card/DesktopCard.h"
#include "sound/PulseServer.h"

#include <pulse/pulseaudio.h>

#include <array>
#include <chrono>

namespace card {

namespace {

using sound::Operation;
using sound::PulseServer;

// A server that does not answer this soon leaves the form unknown: the call
// is not held up for it.
constexpr std::chrono::milliseconds kPatience{500};

struct Query {
    std::string wanted;  // the sink's name, or empty to match `description`
    std::string description;
    std::optional<OutputForm> found;
    bool done = false;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* q = static_cast<Query*>(data);
    // A nonzero eol ends the listing, whether it ended normally or with an error, and info is not
    // read then; done lets the caller's wait finish.
    if (eol != 0) {
        q->done = true;
        return;
    }
    // The first matching sink wins, and later sinks with the same description are ignored.
    if (q->found)
        return;
    // A sink with a null name or description never matches.
    const bool match = q->wanted.empty() ? info->description && q->description == info->description
                                         : info->name && q->wanted == info->name;
    if (!match)
        return;
    OutputForm form;
    if (const char* f = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR))
        form.formFactor = f;
    if (info->active_port)
        form.portType = portTypeName(info->active_port->type);
    q->found = form;
}

void onServer(pa_context*, const pa_server_info* info, void* data)
{
    // With no default sink the name is set to an empty string rather than left unset, so the wait
    // still ends and the caller returns none.
    auto* name = static_cast<std::optional<std::string>*>(data);
    *name = info && info->default_sink_name ? std::string(info->default_sink_name) : std::string();
}

}  // namespace

std::string portTypeName(unsigned int type)
{
    // In the order of pa_device_port_type (PulseAudio 14 and later).
    static const std::array<const char*, 23> kNames = {
        "",         "aux",       "speaker", "headphones", "line",  "mic",     "headset", "handset",
        "earpiece", "spdif",     "hdmi",    "tv",         "radio", "video",   "usb",     "bluetooth",
        "portable", "handsfree", "car",     "hifi",       "phone", "network", "analog"};
    // A type past the table, such as one from a newer server, gives an empty word.
    return type < kNames.size() ? kNames[type] : std::string();
}

std::optional<OutputForm> outputFormOf(const std::string& cardName)
{
    const std::shared_ptr<PulseServer> server = PulseServer::shared();
    const PulseServer::Lock lock(*server);
    if (!server->connectNow(kPatience))
        return std::nullopt;
    Query query;
    if (cardName == defaultCardName()) {
        std::optional<std::string> sink;
        const Operation info(pa_context_get_server_info(server->context(), &onServer, &sink));
        // An empty default-sink name means the server has no default sink, so there is no form to
        // report.
        if (!info || !server->waitFor([&sink] { return sink.has_value(); }, kPatience) || sink->empty())
            return std::nullopt;
        query.wanted = *sink;
    } else {
        query.description = cardName;
    }
    const Operation sinks(pa_context_get_sink_info_list(server->context(), &onSink, &query));
    if (!sinks || !server->waitFor([&query] { return query.done; }, kPatience))
        return std::nullopt;
    return query.found;
}

}  // namespace card
