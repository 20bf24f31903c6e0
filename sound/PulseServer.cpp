/*
 * Keeps one shared connection to the PulseAudio server and drives its libpulse main loop. shared()
 * returns the same instance while any shared_ptr holds it. The loop has two drivers. A waiter
 * thread polls the loop's descriptors while no ClockDrive lives. pump(), called by a ClockDrive
 * holder, runs the loop on that caller's clock while the waiter sleeps. Every use of the loop or
 * context is under m_mutex through Lock, whose destructor wakes the waiter through an eventfd when
 * the loop's wait list changed.
 */
#include "sound/PulseServer.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

Q_LOGGING_CATEGORY(lcPulse, "softphone.sound.server", QtWarningMsg)

namespace sound {

namespace {

using Clock = std::chrono::steady_clock;

// While a call's clock drives, a server that went away is sought this often.
constexpr std::chrono::milliseconds kCallRetry{500};
constexpr std::chrono::milliseconds kIdleRetryMax{8000};

}  // namespace

// The weak_ptr lets the server die when its last user lets go, and the next call builds a fresh
// one. The mutex makes the check and the creation one step across threads.
std::shared_ptr<PulseServer> PulseServer::shared()
{
    static std::mutex guard;
    static std::weak_ptr<PulseServer> current;
    const std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<PulseServer> s = current.lock();
    if (!s) {
        s.reset(new PulseServer);
        current = s;
    }
    return s;
}

// The eventfd is nonblocking so that wake() never stalls; if it cannot be made, m_wake is negative
// and wake() does nothing. The first connect runs under the lock before the waiter thread starts.
PulseServer::PulseServer() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    {
        const Lock lock(*this);
        connect();
    }
    m_waiter = std::thread([this] { runWaiter(); });
}

// The stop flag is set under the mutex, then both sleeps are broken: the condition variable for a
// waiter parked during a call, and the eventfd for one in poll. The context is dropped only after
// the join, once the waiter no longer touches the loop.
PulseServer::~PulseServer()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_clockGone.notify_all();
    wake();
    m_waiter.join();
    {
        const Lock lock(*this);
        dropContext();
        m_waiting.clear();
        m_loop.reset();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

PulseServer::Lock::Lock(const PulseServer& server) : m_server(server), m_lock(server.m_mutex) {}

PulseServer::Lock::~Lock()
{
    // What this thread did may need the loop to wait for something else (a
    // stream to write to, a timer): the waiter polls on an old list.
    if (m_server.m_polling && m_server.m_loop && m_server.m_loop->takeChanged())
        m_server.wake();
}

// While the count is above zero the waiter thread parks, so holders must call pump() to keep the
// loop running.
PulseServer::ClockDrive::ClockDrive(std::shared_ptr<PulseServer> server) : m_server(std::move(server))
{
    const Lock lock(*m_server);
    ++m_server->m_clocks;
}

PulseServer::ClockDrive::~ClockDrive()
{
    {
        const Lock lock(*m_server);
        --m_server->m_clocks;
    }
    // Notifying after the lock is released lets a parked waiter take over at once when the last
    // drive ends.
    m_server->m_clockGone.notify_all();
}

void PulseServer::wake() const
{
    if (m_wake < 0)
        return;
    // Adding 1 to the eventfd counter makes it readable, which ends the waiter's poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

bool PulseServer::connected() const
{
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseServer::connecting() const
{
    return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
}

// Each try schedules the next one: 500 ms later during a call, or after m_idleRetry when idle,
// which then doubles. Example: once a connection has reset it to 1 s, idle tries come 1, 2, 4, 8
// and then 8 s apart.
void PulseServer::connect()
{
    dropContext();
    m_nextTry = Clock::now() + (m_clocks > 0 ? kCallRetry : m_idleRetry);
    if (m_clocks == 0)
        m_idleRetry = std::min(m_idleRetry * 2, kIdleRetryMax);
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty())
        name = "softphone";
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name.constData());
    m_context = pa_context_new_with_proplist(m_loop->api(), name.constData(), props);
    pa_proplist_free(props);
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, &PulseServer::onState, this);
    // Never start a sound server of our own: without one the phone is silent.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        qCDebug(lcPulse) << "no sound server:" << pa_strerror(pa_context_errno(m_context));
        dropContext();
        // A connect that fails at once is reported as a failed state, so waiting starters get a
        // null context now instead of hanging.
        onState(nullptr, this);
    }
}

void PulseServer::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

// Under the lock, on the loop's thread (a null context: the try failed at once).
void PulseServer::onState(pa_context* context, void* data)
{
    auto* self = static_cast<PulseServer*>(data);
    const pa_context_state_t state = context ? pa_context_get_state(context) : PA_CONTEXT_FAILED;
    // Only ready or a failure gets past. In-between states such as connecting or authorizing are
    // ignored.
    if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        return;
    if (state == PA_CONTEXT_READY) {
        ++self->m_generation;
        self->m_idleRetry = std::chrono::milliseconds(1000);
        qCInfo(lcPulse) << "sound server connected";
    } else {
        qCInfo(lcPulse) << "sound server lost or not there:"
                        << (context ? pa_strerror(pa_context_errno(context)) : "no context");
    }
    std::vector<std::pair<const void*, Start>> waiting;
    // The queue is swapped out before the calls, so a starter that calls whenReady again queues
    // onto a fresh list instead of the one being walked.
    waiting.swap(self->m_waiting);
    for (auto& w : waiting)
        w.second(state == PA_CONTEXT_READY ? context : nullptr);
    if (state == PA_CONTEXT_READY) {
        if (self->m_readyOnce) {
            // Watchers are copied so that a callback may watch or unwatch safely. They fire only
            // on a reconnection, not on the first ready.
            const auto watchers = self->m_watchers;
            for (const auto& w : watchers)
                w.second();
        }
        self->m_readyOnce = true;
    }
}

bool PulseServer::connectNow(std::chrono::milliseconds patience)
{
    if (connected())
        return true;
    if (!connecting())
        connect();
    return waitFor([this] { return connected(); }, patience);
}

void PulseServer::maintain()
{
    if (!connecting() && Clock::now() >= m_nextTry)
        connect();
}

// -1 means no retry timer: a connection is under way and its own events wake the loop. Otherwise
// it is the time left to the next try, never below zero.
std::chrono::microseconds PulseServer::untilRetry() const
{
    if (connecting())
        return std::chrono::microseconds(-1);
    return std::max(std::chrono::microseconds(0),
                    std::chrono::duration_cast<std::chrono::microseconds>(m_nextTry - Clock::now()));
}

bool PulseServer::runOnce(Clock::time_point deadline)
{
    // False once the deadline has passed or the loop reports an error. Each round waits at most
    // 100 ms.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    // In short rounds, so that the deadline is kept whatever the server does.
    return m_loop->runOnce(std::min<std::chrono::microseconds>(left, std::chrono::milliseconds(100))) >= 0;
}

void PulseServer::pump()
{
    const Lock lock(*this);
    // A call's sound finds a server that came back on its own clock.
    if (m_clocks > 0 && !connecting() && Clock::now() >= m_nextTry)
        connect();
    // Round by round until nothing is left to do: a round reads from the
    // socket once (a message's header or its body) and runs what that
    // completed, or sends what was queued. Bounded, whatever the server sends.
    for (int round = 0; round < kRoundsPerPump; ++round) {
        if (m_loop->runOnce() <= 0)
            break;
    }
}

// Runs the loop only while no clock drives it, and parks on m_clockGone until the last ClockDrive
// ends. Each pass retries if a try is due, dispatches pending work, then polls the loop's
// descriptors and the eventfd without the lock, so other threads can use the server meanwhile.
void PulseServer::runWaiter()
{
    std::vector<pollfd> fds;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_clocks > 0) {
            m_clockGone.wait(lock);
            continue;
        }
        maintain();
        for (int round = 0; round < kRoundsPerPump; ++round) {
            if (m_loop->runOnce() <= 0)
                break;
        }
        const std::chrono::microseconds wait = m_loop->prepare(fds, untilRetry());
        m_loop->takeChanged();
        fds.push_back({m_wake, POLLIN, 0});
        // Microseconds round up to whole milliseconds, so 1500 µs waits 2 ms and poll never wakes
        // just before a timer is due. -1 waits with no limit.
        const int timeoutMs = wait.count() < 0 ? -1 : static_cast<int>((wait.count() + 999) / 1000);
        // Tells Lock's destructor that the waiter is inside poll and must be woken if the wait
        // list changes.
        m_polling = true;
        lock.unlock();
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
        // Reading the eventfd resets its counter, so the next poll blocks again.
        if (ready > 0 && fds.back().revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
        }
        lock.lock();
        m_polling = false;
    }
}

// Calls start at once with the context when connected, or with null when no try can begin.
// Otherwise start waits in m_waiting until onState reports ready or failure.
void PulseServer::whenReady(const void* owner, Start start)
{
    if (connected()) {
        start(m_context);
        return;
    }
    if (!connecting())
        connect();
    if (!connecting()) {
        start(nullptr);
        return;
    }
    m_waiting.emplace_back(owner, std::move(start));
}

// Removes every queued start of the owner, so none of them runs after forget returns.
void PulseServer::forget(const void* owner)
{
    m_waiting.erase(
        std::remove_if(m_waiting.begin(), m_waiting.end(), [owner](const auto& w) { return w.first == owner; }),
        m_waiting.end());
}

void PulseServer::watch(const void* owner, std::function<void()> ready)
{
    m_watchers.emplace_back(owner, std::move(ready));
}

void PulseServer::unwatch(const void* owner)
{
    m_watchers.erase(
        std::remove_if(m_watchers.begin(), m_watchers.end(), [owner](const auto& w) { return w.first == owner; }),
        m_watchers.end());
}

namespace {

// pending starts at 2, one for each list request. Each list's end-of-list callback takes one off.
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
    // Monitors of sinks are left out, so only real inputs are listed as sources.
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    l->out->push_back({info->name ? info->name : "", info->description ? info->description : "", false});
}

}  // namespace

std::vector<PulseDevice> PulseServer::devices()
{
    std::vector<PulseDevice> out;
    const Lock lock(*this);
    if (!connectNow())
        return out;
    Listing listing{&out};
    const Operation sinks(pa_context_get_sink_info_list(m_context, &onSink, &listing));
    const Operation sources(pa_context_get_source_info_list(m_context, &onSource, &listing));
    // A request that could not be made counts as finished, so the wait does not hang on it.
    if (!sinks)
        --listing.pending;
    if (!sources)
        --listing.pending;
    // Not all came: the connection broke or the server stopped answering.
    if (!waitFor([&listing] { return listing.pending == 0; }))
        out.clear();
    return out;
}

}  // namespace sound
