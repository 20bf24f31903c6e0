#pragma once

#include <pulse/mainloop-api.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <vector>

namespace card {

// libpulse's main loop interface on poll(2), with no thread and no wake-up
// pipe: its owner runs it, round by round. libpulse's own plain loop writes to
// its wake-up pipe whenever an event is switched on or a timer moved (meant for
// a loop polling on another thread), several times for every message of the
// server, and runs an extra round to read each back: most of a call's system
// calls went on that.
//
// Not thread-safe: one thread at a time (the owner's lock).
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
    std::vector<pollfd> m_fds;
    std::vector<Io*> m_polled;
};

}  // namespace card
