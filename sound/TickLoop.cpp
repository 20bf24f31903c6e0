/*
 * Implements libpulse's pa_mainloop_api over plain lists of io, timer and defer events, with no
 * thread of its own: its owner calls runOnce(), or polls the list and timeout that prepare()
 * gives. libpulse creates, enables and frees events through the api table filled in by the
 * constructor. Freeing only marks an event dead; sweep() erases it and calls its destroy callback
 * at the end of a round, so pointers held while callbacks run stay valid. Each round runs enabled
 * defers, polls the descriptors no longer than until the next timer, then fires due timers once
 * each.
 */
#include "sound/TickLoop.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

namespace sound {

namespace {

using Clock = std::chrono::steady_clock;

// libpulse marks a time on the monotonic clock (its "rtclock") with this bit
// of tv_usec; a time without it is on the wall clock.
constexpr long kMonotonicBit = 1L << 30;

// CLOCK_MONOTONIC, as libpulse's rtclock and steady_clock on Linux.
Clock::time_point deadlineOf(const timeval& tv)
{
    const bool monotonic = (tv.tv_usec & kMonotonicBit) != 0;
    // The marker bit is masked off before the microseconds are added: tv_sec 100 with tv_usec
    // holding the bit plus 500000 gives 100.5 s on the steady clock.
    const auto at = std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec & ~kMonotonicBit);
    if (monotonic)
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at));
    // A wall-clock time is turned into a distance from now. Asked for 1000.3 s while gettimeofday
    // reads 1000.0 s, the deadline is steady now plus 300 ms; a time already past gives a deadline
    // that is already due.
    timeval now{};
    gettimeofday(&now, nullptr);
    const auto wallNow = std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(at - wallNow);
}

}  // namespace

// What every event has: the libpulse type it stands behind, its callback, the
// callback's data and what to call as it goes.
template<typename Opaque, typename Callback, typename Destroy>
struct LoopEvent {
    using Theirs = Opaque;
    // Lets the api callbacks, which get only the event, reach its loop's flags.
    TickLoop* loop;
    Callback callback;
    void* userdata;
    Destroy destroy = nullptr;
    // Set by libpulse's free. The event stays in its list, skipped, until sweep() removes it.
    bool dead = false;
};

struct TickLoop::Io : LoopEvent<pa_io_event, pa_io_event_cb_t, pa_io_event_destroy_cb_t> {
    int fd = -1;
    pa_io_event_flags_t events = PA_IO_EVENT_NULL;
};

struct TickLoop::Timer : LoopEvent<pa_time_event, pa_time_event_cb_t, pa_time_event_destroy_cb_t> {
    // False until a time is given, and again once the timer fires, until libpulse restarts it.
    bool enabled = false;
    Clock::time_point due;
    // The timeval exactly as libpulse gave it, handed back to its callback.
    timeval asked{};
};

struct TickLoop::Defer : LoopEvent<pa_defer_event, pa_defer_event_cb_t, pa_defer_event_destroy_cb_t> {
    bool enabled = true;
};

namespace {

// libpulse's event types are opaque to it: ours stand behind them.
template<typename Ours, typename Theirs>
Ours* ours(Theirs* e)
{
    // Works because libpulse never looks inside its event types; it only hands the pointers back.
    return reinterpret_cast<Ours*>(e);
}
template<typename Theirs, typename Ours>
Theirs* theirs(Ours* e)
{
    return reinterpret_cast<Theirs*>(e);
}

TickLoop* loopOf(pa_mainloop_api* a)
{
    return static_cast<TickLoop*>(a->userdata);
}

}  // namespace

TickLoop::TickLoop()
{
    // The lambdas cannot capture, so they reach the loop through this pointer (loopOf).
    m_api.userdata = this;
    m_api.io_new = [](pa_mainloop_api* a, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                      void* userdata) -> pa_io_event* {
        TickLoop* const loop = loopOf(a);
        // Each event sits in its own allocation, so the address libpulse holds stays fixed while
        // the list grows.
        loop->m_io.push_back(std::make_unique<Io>(Io{{loop, cb, userdata}, fd, events}));
        loop->m_changed = true;
        return theirs<pa_io_event>(loop->m_io.back().get());
    };
    m_api.io_enable = [](pa_io_event* e, pa_io_event_flags_t events) {
        Io* const io = ours<Io>(e);
        // Setting the same flags again marks nothing as changed.
        if (io->events != events)
            io->loop->m_changed = true;
        io->events = events;
    };
    m_api.io_free = [](pa_io_event* e) {
        // Only marked here; the event is erased and its destroy callback runs in sweep(), after
        // the current round.
        ours<Io>(e)->dead = true;
        ours<Io>(e)->loop->m_dead = true;
    };
    m_api.io_set_destroy = [](pa_io_event* e, pa_io_event_destroy_cb_t cb) { ours<Io>(e)->destroy = cb; };

    m_api.time_new = [](pa_mainloop_api* a, const timeval* tv, pa_time_event_cb_t cb,
                        void* userdata) -> pa_time_event* {
        TickLoop* const loop = loopOf(a);
        // The timer is enabled only when a time is given; a null time makes one that waits to be
        // restarted.
        auto t = std::make_unique<Timer>(Timer{{loop, cb, userdata}, tv != nullptr, {}, {}});
        if (tv) {
            t->due = deadlineOf(*tv);
            t->asked = *tv;
        }
        loop->m_timers.push_back(std::move(t));
        loop->m_changed = true;
        return theirs<pa_time_event>(loop->m_timers.back().get());
    };
    m_api.time_restart = [](pa_time_event* e, const timeval* tv) {
        Timer* const t = ours<Timer>(e);
        // Always marked, since the new deadline may be earlier than anything being waited for.
        t->loop->m_changed = true;
        t->enabled = tv != nullptr;
        if (tv) {
            t->due = deadlineOf(*tv);
            t->asked = *tv;
        }
    };
    m_api.time_free = [](pa_time_event* e) {
        ours<Timer>(e)->dead = true;
        ours<Timer>(e)->loop->m_dead = true;
    };
    m_api.time_set_destroy = [](pa_time_event* e, pa_time_event_destroy_cb_t cb) { ours<Timer>(e)->destroy = cb; };

    m_api.defer_new = [](pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata) -> pa_defer_event* {
        TickLoop* const loop = loopOf(a);
        loop->m_defers.push_back(std::make_unique<Defer>(Defer{{loop, cb, userdata}, true}));
        loop->m_changed = true;
        return theirs<pa_defer_event>(loop->m_defers.back().get());
    };
    m_api.defer_enable = [](pa_defer_event* e, int b) {
        Defer* const d = ours<Defer>(e);
        // Only switching a defer on marks a change; switching one off leaves nothing that has to
        // run sooner.
        if (b != 0 && !d->enabled)
            d->loop->m_changed = true;
        d->enabled = b != 0;
    };
    m_api.defer_free = [](pa_defer_event* e) {
        ours<Defer>(e)->dead = true;
        ours<Defer>(e)->loop->m_dead = true;
    };
    m_api.defer_set_destroy = [](pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { ours<Defer>(e)->destroy = cb; };

    // Nothing runs the loop but its owner: there is nothing to leave.
    m_api.quit = [](pa_mainloop_api*, int) {};
}

TickLoop::~TickLoop()
{
    // Everything left is marked dead, so sweep() calls each remaining destroy callback once before
    // the lists go.
    for (auto& e : m_io)
        e->dead = true;
    for (auto& e : m_timers)
        e->dead = true;
    for (auto& e : m_defers)
        e->dead = true;
    m_dead = true;
    sweep();
}

void TickLoop::sweep()
{
    // A destroy callback may free further events: until none is left dead.
    while (m_dead) {
        // Cleared before collecting, so that a destroy callback that frees another event sets it
        // again and the loop goes round once more.
        m_dead = false;
        const auto collect = [this](auto& events) {
            for (std::size_t i = 0; i < events.size();) {
                if (!events[i]->dead) {
                    ++i;
                    continue;
                }
                // Taken out of its list before its destroy callback runs, so that callback may add
                // or free events in the same list. i is not advanced, because the next event has
                // moved into slot i.
                auto gone = std::move(events[i]);
                events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
                using Theirs = typename std::decay_t<decltype(*gone)>::Theirs;
                if (gone->destroy)
                    gone->destroy(&m_api, theirs<Theirs>(gone.get()), gone->userdata);
            }
        };
        collect(m_io);
        collect(m_timers);
        collect(m_defers);
    }
}

std::chrono::microseconds TickLoop::untilNextTimer(std::chrono::microseconds wait) const
{
    const Clock::time_point now = Clock::now();
    for (const auto& t : m_timers) {
        if (t->dead || !t->enabled)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t->due - now);
        // The smallest of `wait` and every enabled timer's time left, clamped at zero. With wait
        // 10 ms and a timer due in 3 ms the result is 3 ms; a timer overdue by 2 ms gives 0.
        wait = std::min(wait, std::max(left, std::chrono::microseconds(0)));
    }
    return wait;
}

void TickLoop::pollList(std::vector<pollfd>& fds, std::vector<Io*>* polled) const
{
    fds.clear();
    if (polled)
        polled->clear();
    for (const auto& e : m_io) {
        // An event that asks for nothing is left out of the poll list entirely.
        if (e->dead || e->events == PA_IO_EVENT_NULL)
            continue;
        short events = 0;
        if (e->events & PA_IO_EVENT_INPUT)
            events |= POLLIN;
        if (e->events & PA_IO_EVENT_OUTPUT)
            events |= POLLOUT;
        // fds[i] and polled[i] always describe the same event.
        fds.push_back({e->fd, events, 0});
        if (polled)
            polled->push_back(e.get());
    }
}

std::chrono::microseconds TickLoop::prepare(std::vector<pollfd>& fds, std::chrono::microseconds wait) const
{
    pollList(fds, nullptr);
    // An enabled defer must run at once, so there is no waiting.
    if (std::any_of(m_defers.begin(), m_defers.end(), [](const auto& d) { return !d->dead && d->enabled; }))
        return std::chrono::microseconds(0);
    const bool timer =
        std::any_of(m_timers.begin(), m_timers.end(), [](const auto& t) { return !t->dead && t->enabled; });
    if (!timer)
        return wait;
    // A negative wait, meaning no limit, is capped at an hour so that untilNextTimer's minimum
    // yields the nearest timer. Without an enabled timer, `wait` is returned as given.
    return untilNextTimer(wait.count() < 0 ? std::chrono::microseconds(std::chrono::hours(1)) : wait);
}

int TickLoop::runOnce(std::chrono::microseconds wait)
{
    int ran = 0;

    // What was deferred runs first; while anything is, nothing waits.
    for (std::size_t i = 0; i < m_defers.size(); ++i) {
        Defer* const d = m_defers[i].get();
        if (d->dead || !d->enabled)
            continue;
        d->callback(&m_api, theirs<pa_defer_event>(d), d->userdata);
        ++ran;
    }
    // A defer that ran may have made more work ready, so this round polls without blocking.
    if (ran > 0 || std::any_of(m_defers.begin(), m_defers.end(), [](const auto& d) { return !d->dead && d->enabled; }))
        wait = std::chrono::microseconds(0);
    wait = untilNextTimer(wait);

    // Kept from round to round: a tick runs a dozen.
    std::vector<pollfd>& fds = m_fds;
    std::vector<Io*>& polled = m_polled;
    pollList(fds, &polled);
    // With nothing to poll and no time to wait, poll is skipped altogether. With no descriptors
    // and a positive wait, poll only sleeps until the timer.
    if (!fds.empty() || wait.count() > 0) {
        // Rounded up so poll never returns before the timer is due: 1500 µs gives 2 ms, 0 gives 0.
        const int timeoutMs = static_cast<int>((wait.count() + 999) / 1000);
        const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
        // EINTR counts as a round where nothing was ready: ready is negative, the descriptor loop
        // is skipped and due timers still run.
        if (ready < 0 && errno != EINTR) {
            sweep();
            return -1;
        }
        // The pointers in polled stay valid through callbacks, because a freed event is only
        // marked dead; dead ones are skipped.
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            Io* const e = polled[i];
            if (fds[i].revents == 0 || e->dead)
                continue;
            int flags = PA_IO_EVENT_NULL;
            if (fds[i].revents & POLLIN)
                flags |= PA_IO_EVENT_INPUT;
            if (fds[i].revents & POLLOUT)
                flags |= PA_IO_EVENT_OUTPUT;
            if (fds[i].revents & POLLHUP)
                flags |= PA_IO_EVENT_HANGUP;
            if (fds[i].revents & (POLLERR | POLLNVAL))
                flags |= PA_IO_EVENT_ERROR;
            e->callback(&m_api, theirs<pa_io_event>(e), e->fd, static_cast<pa_io_event_flags_t>(flags), e->userdata);
            ++ran;
        }
    }

    // Timers due, each once (libpulse sets them again when it wants more).
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        Timer* const t = m_timers[i].get();
        if (t->dead || !t->enabled || t->due > now)
            continue;
        // Disabled before its callback, so a restart made inside the callback re-arms it. The
        // timeval is copied so that such a restart cannot change what the callback reads.
        t->enabled = false;
        const timeval asked = t->asked;
        t->callback(&m_api, theirs<pa_time_event>(t), &asked, t->userdata);
        ++ran;
    }

    // Returns how many callbacks ran; a failed poll returned -1 above, also after sweeping.
    sweep();
    return ran;
}

}  // namespace sound
