#pragma once

#include "sound/PulseLoopLock.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>
#include <vector>

namespace card {

// A pending libpulse operation, released as it goes out of scope (under the lock).
class Operation {
public:
    explicit Operation(pa_operation* op) : m_op(op) {}
    ~Operation()
    {
        if (m_op)
            pa_operation_unref(m_op);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    bool running() const { return m_op && pa_operation_get_state(m_op) == PA_OPERATION_RUNNING; }
    explicit operator bool() const { return m_op != nullptr; }

private:
    pa_operation* m_op;
};

// A sink (playback) or a source (capture) of the sound server.
struct PulseDevice {
    std::string name;         // the server's name, by which a stream asks for it
    std::string description;  // what a person reads
    bool playback = false;
};

// The sound cards' connection to the sound server: libpulse's threaded main
// loop and one context on it, shared by the cards and their streams and torn
// down with the last of them: the context is disconnected and released under
// the loop's lock, then the loop is stopped and freed.
class PulseServer {
public:
    // The connection of the moment, made (again) when there is none or the
    // server went away; null when no server answers.
    static std::shared_ptr<PulseServer> shared();

    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    // Under the lock.
    pa_context* context() const { return m_context; }
    bool connected() const;

    // Under the lock: waits (the lock released meanwhile) until `done` holds or
    // the connection fails; libpulse's callbacks wake it with wake().
    template <typename Done>
    bool waitFor(Done done)
    {
        while (!done()) {
            if (!connected())
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
        return true;
    }
    // On libpulse's thread: wakes waitFor().
    void wake() { pa_threaded_mainloop_signal(m_loop, 0); }

    // The server's sinks and sources, monitors of sinks left out (takes the lock).
    std::vector<PulseDevice> devices();

private:
    PulseServer();
    bool connect();
    static void onState(pa_context* c, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_running = false;
};

}  // namespace card
