#pragma once

#include <pulse/mainloop.h>

#include <poll.h>

#include <chrono>
#include <vector>

// libpulse's own plain main loop (pa_mainloop) behind TickLoop's interface,
// run by its owner round by round: the library's side of the benchmark's
// comparison with TickLoop on the media tick.
class PaMainloopTick {
public:
    PaMainloopTick();
    ~PaMainloopTick();
    PaMainloopTick(const PaMainloopTick&) = delete;
    PaMainloopTick& operator=(const PaMainloopTick&) = delete;

    pa_mainloop_api* api() { return pa_mainloop_get_api(m_loop); }

    // One round (prepare, poll waiting up to `wait`, dispatch); returns how
    // many callbacks ran, -1 when it failed.
    int runOnce(std::chrono::microseconds wait = std::chrono::microseconds(0));

    // What a round would poll (its own wake-up pipe included) and how long it
    // may wait: runs a round that waits for nothing, to learn them.
    std::chrono::microseconds prepare(std::vector<pollfd>& fds, std::chrono::microseconds wait);
    // The loop's own wake-up pipe tells a poller of a change: nothing to take.
    bool takeChanged() { return false; }

private:
    static int capture(pollfd* ufds, unsigned long nfds, int timeout, void* self);

    pa_mainloop* m_loop;
    std::vector<pollfd>* m_captured = nullptr;
    int m_capturedTimeout = 0;
};
