/*
 * Asks the PulseAudio server, through a private main loop, for the descriptions of its default
 * output and input devices. query connects without spawning a server and waits for the context to
 * become ready. It then reads the server info for the default sink and source names and looks each
 * one up by name. All steps share one 500 ms deadline. A failure before the names are known
 * returns an empty result, while a failed lookup only leaves that device's field unset.
 */
#include "rtc/linphone/DesktopDefaults.h"

#include <QDeadlineTimer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <memory>

namespace {

// Longest wait for the server, all steps together.
constexpr int kPatienceMs = 500;

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextUnref {
    void operator()(pa_context* c) const
    {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct OperationUnref {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

struct Query {
    QString sinkName;
    QString sourceName;
    DesktopDefaults found;
};

// One round of the loop, waiting 10 ms at most for the server.
bool runOnce(pa_mainloop* loop)
{
    // The prepare timeout is in microseconds, so poll blocks 10 ms at most; a negative return from
    // any step fails the round.
    return pa_mainloop_prepare(loop, 10 * 1000) >= 0 && pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

// Runs the loop until the operation is done or time is up.
bool finish(pa_mainloop* loop, pa_operation* raw, const QDeadlineTimer& deadline)
{
    // The operation is unreferenced on every return; a null one means the request could not be
    // sent.
    const std::unique_ptr<pa_operation, OperationUnref> op(raw);
    if (!op)
        return false;
    while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) {
        if (deadline.hasExpired() || !runOnce(loop))
            return false;
    }
    return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
}

}  // namespace

DesktopDefaults DesktopDefaults::query()
{
    const QDeadlineTimer deadline(kPatienceMs);
    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop)
        return {};
    // The context is declared after the loop, so it is disconnected and unreferenced before its
    // loop is freed.
    const std::unique_ptr<pa_context, ContextUnref> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "softphone default devices"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return {};
    // Connecting runs asynchronously through several states before READY; a failed or terminated
    // state ends the wait early.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || deadline.hasExpired())
            return {};
        if (!runOnce(loop.get()))
            return {};
    }

    Query q;
    // Captureless lambdas convert to the C callback types, and the Query reaches them through the
    // user pointer.
    const auto onServer = [](pa_context*, const pa_server_info* info, void* user) {
        auto* query = static_cast<Query*>(user);
        if (!info)
            return;
        query->sinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
        query->sourceName = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
    };
    if (!finish(loop.get(), pa_context_get_server_info(context.get(), onServer, &q), deadline))
        return {};
    // List callbacks run once per entry and once more with eol set, so only eol == 0 carries a
    // device.
    const auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol == 0 && info && info->description)
            static_cast<Query*>(user)->found.output = QString::fromUtf8(info->description);
    };
    const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* user) {
        if (eol == 0 && info && info->description)
            static_cast<Query*>(user)->found.input = QString::fromUtf8(info->description);
    };
    // An empty default name skips its lookup, and either lookup may fail alone, so one device can
    // be found without the other.
    if (!q.sinkName.isEmpty())
        finish(loop.get(), pa_context_get_sink_info_by_name(context.get(), q.sinkName.toUtf8().constData(), onSink, &q),
               deadline);
    if (!q.sourceName.isEmpty())
        finish(loop.get(),
               pa_context_get_source_info_by_name(context.get(), q.sourceName.toUtf8().constData(), onSource, &q),
               deadline);
    return q.found;
}
