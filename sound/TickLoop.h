#pragma once

#include <pulse/mainloop-api.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <vector>

namespace sound {

// libpulse's main loop interface on poll(2), with no thread and no wake-up
// pipe: its owner runs it, round by round. libpulse's own plain loop writes to
// its wake-up pipe whenever an event is switched on or a timer moved (meant for
// a loop polling on another thread), several times for every message of the
// server, and runs an extra round to read each back: most of a call's system
// calls went on that.
//
// Kept over pa_mainloop pumped the same way: a fifth less CPU on a call's
// 10 ms tick, in every run (bench/README.md, "Our code or a library's").
//
// Not thread-safe: one thread at a time (the owner's lock). An owner that
// waits on another thread (PulseServer's waiter) polls the descriptors of
// prepare() without the lock, then runs a round that waits for nothing.
class TickLoop {
public:
    TickLoop();
    ~TickLoop();  // frees what libpulse left, calling their destroy callbacks
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    pa_mainloop_api* api() { return &m_api; }

    // One round: what is deferred, the descriptors ready (waiting for one up to
    // `wait`, not at all while something is deferred) and the timers due.
    // Returns how many callbacks ran; -1 when poll failed.
    int runOnce(std::chrono::microseconds wait = std::chrono::microseconds(0));

    // What a round would poll, into `fds`, and how long it may wait at most
    // (`wait`, shortened to the next timer, nothing while work is deferred;
    // negative: for ever).
    std::chrono::microseconds prepare(std::vector<pollfd>& fds, std::chrono::microseconds wait) const;
    // Whether libpulse switched on, added or moved an event since the last
    // call: a loop polled elsewhere must then be prepared again.
    bool takeChanged()
    {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }

    struct Io;
    struct Timer;
    struct Defer;

private:
    void sweep();
    std::chrono::microseconds untilNextTimer(std::chrono::microseconds wait) const;

    pa_mainloop_api m_api{};
    std::vector<std::unique_ptr<Io>> m_io;
    std::vector<std::unique_ptr<Timer>> m_timers;
    std::vector<std::unique_ptr<Defer>> m_defers;
    bool m_dead = false;  // something was freed: sweep after the round
    bool m_changed = false;
    // The descriptors libpulse watches, as poll(2) takes them; `polled`, when
    // given, gets the event of each, in the same order.
    void pollList(std::vector<pollfd>& fds, std::vector<Io*>* polled) const;

    std::vector<pollfd> m_fds;
    std::vector<Io*> m_polled;
};

}  // namespace sound
