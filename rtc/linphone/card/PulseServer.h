#pragma once

#include "rtc/linphone/card/TickLoop.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace card {

// A pending libpulse operation, released as it goes out of scope (under the
// lock); one still running is cancelled first, so that its callback never runs
// into what went out of scope with it.
class Operation {
public:
    explicit Operation(pa_operation* op) : m_op(op) {}
    ~Operation()
    {
        if (!m_op)
            return;
        if (running())
            pa_operation_cancel(m_op);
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

// A connection to the sound server: one libpulse context on a TickLoop, which
// has no thread of its own: its events run only when the owner calls pump(),
// as a call's sound does on every 10 ms tick of the engine's media clock, or
// while it waits for the server in waitFor(). What the server sends meanwhile
// waits in the socket for the next tick. (On libpulse's threaded loop, its
// thread was woken for every 10 ms recorded, every request of the server and
// every write: most of the phone's CPU in a call went on switching to it and
// back.)
//
// Each call's sound has connections of its own; one may still be used from
// several threads (the engine's and its media clock's), each call under the
// lock. Torn down with the last of its users: the context disconnected and
// released, then the loop.
class PulseServer {
public:
    // A new connection; null when no server answers.
    static std::shared_ptr<PulseServer> open();

    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Held for every call into the connection's libpulse objects outside
    // libpulse's own callbacks.
    class Lock {
    public:
        explicit Lock(const PulseServer& server) : m_lock(server.m_mutex) {}

    private:
        std::lock_guard<std::mutex> m_lock;
    };

    // Under the lock.
    pa_context* context() const { return m_context; }
    bool connected() const;

    // Under the lock: runs the loop until `done` holds; false when the
    // connection fails first, or the server has not answered in a few seconds.
    template <typename Done>
    bool waitFor(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (!connected() || !runOnce(deadline))
                return false;
        }
        return true;
    }

    // Runs what is due without waiting: what the server sent is read (and its
    // callbacks called), what was written is sent (takes the lock).
    void pump();

    // The server's sinks and sources, monitors of sinks left out (takes the lock).
    std::vector<PulseDevice> devices();

private:
    static constexpr std::chrono::seconds kPatience{5};
    static constexpr int kRoundsPerPump = 64;

    PulseServer() = default;
    bool connect();
    bool runOnce(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<TickLoop> m_loop = std::make_unique<TickLoop>();
    pa_context* m_context = nullptr;
    mutable std::mutex m_mutex;
};

}  // namespace card
