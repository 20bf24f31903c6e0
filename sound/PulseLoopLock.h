#pragma once

#include <pulse/thread-mainloop.h>

// Holds the lock of libpulse's threaded main loop for its scope: every call
// into a libpulse object outside that loop's own callbacks is made under it.
// A null loop (none could be made) locks nothing.
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop) : m_loop(loop)
    {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~PulseLoopLock()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};
