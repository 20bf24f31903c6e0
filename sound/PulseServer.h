#pragma once

#include "sound/TickLoop.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sound {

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

// The process's one connection to the sound server (PulseAudio, or PipeWire's
// service for its clients), shared by the program's own sounds and the calls'
// streams: one libpulse context on a TickLoop, and one way of waiting for it
// and of making it again.
//
// Who runs the loop: while a call's sound runs, the engine's media clock does,
// on each 10 ms tick (pump(), under a ClockDrive): what the server sends then
// waits in the socket for the next tick, and no other thread is woken for it
// (on a loop with a thread of its own, switching to that thread for every 10 ms
// recorded was most of a call's CPU). Otherwise the connection's own waiter
// thread does: it polls the loop's descriptors without the lock, and is woken
// by an event descriptor only when another thread changed what the loop waits
// for (a sound started from the GUI thread); while a clock drives, it sleeps.
//
// Reconnection: when the server goes away (killed, restarted, or not there at
// start), the context is made again, at once when someone needs it
// (connectNow()), every half second while a call's clock drives, and otherwise
// after 1, 2, 4 then every 8 s, so that a server started later is found.
// Watchers hear each time it is ready again.
//
// Every call into the connection's libpulse objects outside libpulse's own
// callbacks is made under the lock; the callbacks run under it, on the thread
// that runs the loop.
class PulseServer {
public:
    // The process's connection, made with its first user and torn down with
    // the last (the context disconnected and released, then the loop).
    static std::shared_ptr<PulseServer> shared();

    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    class Lock {
    public:
        explicit Lock(const PulseServer& server);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const PulseServer& m_server;
        std::unique_lock<std::mutex> m_lock;
    };

    // While one lives, the media clock runs the loop (pump() on every tick):
    // the waiter thread steps aside, and a lost server is sought more often.
    class ClockDrive {
    public:
        explicit ClockDrive(std::shared_ptr<PulseServer> server);
        ~ClockDrive();
        ClockDrive(const ClockDrive&) = delete;
        ClockDrive& operator=(const ClockDrive&) = delete;

    private:
        std::shared_ptr<PulseServer> m_server;
    };

    // Under the lock.
    pa_context* context() const { return m_context; }
    bool connected() const;
    // How many times the connection became ready: a stream made on an earlier
    // one is gone.
    std::uint64_t generation() const { return m_generation; }

    // Under the lock: runs the loop until `done` holds; false when the
    // connection fails first, or the server has not answered in `patience`.
    template<typename Done>
    bool waitFor(Done done, std::chrono::milliseconds patience = kPatience)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (!connecting() || !runOnce(deadline))
                return false;
        }
        return true;
    }

    // Under the lock: connected now, or a new try made at once and waited for
    // up to `patience`.
    bool connectNow(std::chrono::milliseconds patience = kPatience);

    // Runs what is due without waiting (what the server sent is read, what was
    // written is sent) and makes the connection again when it is time (takes
    // the lock). The media clock's tick.
    void pump();

    // The server's sinks and sources, monitors of sinks left out (takes the lock).
    std::vector<PulseDevice> devices();

    // Under the lock: `start` runs with the context now if it is ready, else
    // once it is (on the loop's thread), or with none if it cannot connect.
    using Start = std::function<void(pa_context*)>;
    void whenReady(const void* owner, Start start);
    // Under the lock: forgets what `owner` asked for and has not started.
    void forget(const void* owner);

    // Called (under the lock, on the loop's thread) each time the connection
    // becomes ready after the first: the server is back, or came at last.
    // Under the lock, both.
    void watch(const void* owner, std::function<void()> ready);
    void unwatch(const void* owner);

private:
    static constexpr std::chrono::milliseconds kPatience{5000};
    static constexpr int kRoundsPerPump = 64;

    PulseServer();
    bool connecting() const;
    void connect();
    void dropContext();
    void maintain();
    std::chrono::microseconds untilRetry() const;
    bool runOnce(std::chrono::steady_clock::time_point deadline);
    void runWaiter();
    void wake() const;
    static void onState(pa_context* context, void* self);

    std::unique_ptr<TickLoop> m_loop = std::make_unique<TickLoop>();
    pa_context* m_context = nullptr;
    std::uint64_t m_generation = 0;
    bool m_readyOnce = false;
    std::chrono::steady_clock::time_point m_nextTry;
    std::chrono::milliseconds m_idleRetry{1000};
    std::vector<std::pair<const void*, Start>> m_waiting;
    std::vector<std::pair<const void*, std::function<void()>>> m_watchers;

    mutable std::mutex m_mutex;
    std::condition_variable m_clockGone;
    int m_clocks = 0;        // ClockDrives alive
    bool m_polling = false;  // the waiter is in poll(), without the lock
    bool m_stop = false;
    int m_wake = -1;  // eventfd that ends the waiter's poll
    std::thread m_waiter;
};

}  // namespace sound
