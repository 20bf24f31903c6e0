/*
 * Runs a pa_mainloop one round at a time for its owner. prepare() swaps in a poll function that
 * records the round's descriptors and poll timeout without waiting, then restores the normal poll
 * for runOnce().
 */
#include "bench/PaMainloopTick.h"

PaMainloopTick::PaMainloopTick() : m_loop(pa_mainloop_new()) {}

PaMainloopTick::~PaMainloopTick()
{
    pa_mainloop_free(m_loop);
}

int PaMainloopTick::runOnce(std::chrono::microseconds wait)
{
    if (pa_mainloop_prepare(m_loop, static_cast<int>(wait.count())) < 0)
        return -1;
    if (pa_mainloop_poll(m_loop) < 0)
        return -1;
    return pa_mainloop_dispatch(m_loop);
}

int PaMainloopTick::capture(pollfd* ufds, unsigned long nfds, int timeout, void* self)
{
    auto* const me = static_cast<PaMainloopTick*>(self);
    me->m_captured->assign(ufds, ufds + nfds);
    me->m_capturedTimeout = timeout;
    // Returning 0 tells the loop that no descriptor is ready, so the round does not block.
    return 0;  // nothing ready: the round that follows waits for nothing
}

std::chrono::microseconds PaMainloopTick::prepare(std::vector<pollfd>& fds, std::chrono::microseconds wait)
{
    fds.clear();
    m_captured = &fds;
    pa_mainloop_set_poll_func(m_loop, &PaMainloopTick::capture, this);
    // A negative wait becomes -1, meaning no limit.
    const int timeout = wait.count() < 0 ? -1 : static_cast<int>(wait.count());
    if (pa_mainloop_prepare(m_loop, timeout) >= 0 && pa_mainloop_poll(m_loop) >= 0)
        pa_mainloop_dispatch(m_loop);
    pa_mainloop_set_poll_func(m_loop, nullptr, nullptr);
    m_captured = nullptr;
    // The captured timeout is in milliseconds: 20 gives 20000 µs, and -1 stays -1.
    return m_capturedTimeout < 0 ? std::chrono::microseconds(-1) : std::chrono::milliseconds(m_capturedTimeout);
}
