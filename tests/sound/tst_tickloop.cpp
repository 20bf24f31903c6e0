// The sound server connection's main loop, run by its owner: descriptors,
// deferred work and timers (set by libpulse itself, on its own clock), events
// freed while the loop runs them, and every destroy callback called once.
#include "sound/TickLoop.h"

#include <pulse/context.h>
#include <pulse/rtclock.h>

#include <QElapsedTimer>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

namespace {

using std::chrono::milliseconds;

// What ran, by name.
struct Log {
    std::map<std::string, int> ran;
    std::map<std::string, int> destroyed;
};

struct Tag {
    Log* log;
    std::string name;
};

class Pipe {
public:
    Pipe() { QVERIFY(pipe(m_fds) == 0); }
    ~Pipe()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int in() const { return m_fds[0]; }
    void put() const { QCOMPARE(write(m_fds[1], "x", 1), ssize_t(1)); }

private:
    int m_fds[2] = {-1, -1};
};

void onIo(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t flags, void* userdata)
{
    auto* const t = static_cast<Tag*>(userdata);
    ++t->log->ran[t->name + (flags & PA_IO_EVENT_INPUT ? ":in" : ":?")];
}

void onDefer(pa_mainloop_api*, pa_defer_event*, void* userdata)
{
    auto* const t = static_cast<Tag*>(userdata);
    ++t->log->ran[t->name];
}

void onTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata)
{
    auto* const t = static_cast<Tag*>(userdata);
    ++t->log->ran[t->name];
}

void onContextTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata)
{
    ++*static_cast<int*>(userdata);
}

}  // namespace

class TestTickLoop : public QObject {
    Q_OBJECT

private slots:
    // A descriptor's callback runs when it is ready and watched, and only then.
    void descriptors()
    {
        Log log;
        Tag tag{&log, "pipe"};
        Pipe pipe;
        sound::TickLoop loop;
        pa_mainloop_api* const api = loop.api();
        pa_io_event* const io = api->io_new(api, pipe.in(), PA_IO_EVENT_INPUT, onIo, &tag);
        QCOMPARE(loop.runOnce(), 0);
        QCOMPARE(log.ran["pipe:in"], 0);
        pipe.put();
        QCOMPARE(loop.runOnce(), 1);
        QCOMPARE(log.ran["pipe:in"], 1);
        // Still readable, no longer watched.
        api->io_enable(io, PA_IO_EVENT_NULL);
        QCOMPARE(loop.runOnce(), 0);
        QCOMPARE(log.ran["pipe:in"], 1);
        // Watched again, waited for.
        api->io_enable(io, PA_IO_EVENT_INPUT);
        QCOMPARE(loop.runOnce(milliseconds(500)), 1);
        QCOMPARE(log.ran["pipe:in"], 2);
        api->io_free(io);
        QCOMPARE(loop.runOnce(), 0);
        QCOMPARE(log.ran["pipe:in"], 2);
    }

    // Deferred work runs on every round while it is switched on, and keeps the
    // loop from waiting.
    void deferredWork()
    {
        Log log;
        Tag tag{&log, "defer"};
        sound::TickLoop loop;
        pa_mainloop_api* const api = loop.api();
        pa_defer_event* const d = api->defer_new(api, onDefer, &tag);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(loop.runOnce(milliseconds(2000)), 1);
        QCOMPARE(loop.runOnce(milliseconds(2000)), 1);
        QVERIFY(clock.elapsed() < 1000);
        api->defer_enable(d, 0);
        QCOMPARE(loop.runOnce(), 0);
        QCOMPARE(log.ran["defer"], 2);
    }

    // libpulse's own timers (set on its monotonic clock through a context,
    // as the streams' timing updates are): not before they are due, once
    // when they are, and waited for.
    void timersSetByLibpulse()
    {
        sound::TickLoop loop;
        pa_context* const context = pa_context_new(loop.api(), "test");
        QVERIFY(context);
        int fired = 0;
        pa_time_event* const t = pa_context_rttime_new(context, pa_rtclock_now() + 200 * 1000, onContextTime, &fired);
        QVERIFY(t);
        QCOMPARE(loop.runOnce(), 0);
        QCOMPARE(fired, 0);
        QElapsedTimer clock;
        clock.start();
        while (fired == 0 && clock.elapsed() < 2000)
            loop.runOnce(milliseconds(1000));
        QCOMPARE(fired, 1);
        QVERIFY2(clock.elapsed() >= 150 && clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        loop.runOnce(milliseconds(100));
        QCOMPARE(fired, 1);
        // Set again, in the past: at once.
        pa_context_rttime_restart(context, t, pa_rtclock_now() - 1000);
        QCOMPARE(loop.runOnce(), 1);
        QCOMPARE(fired, 2);
        loop.api()->time_free(t);
        pa_context_unref(context);
    }

    // A time on the wall clock (as a caller outside libpulse may give).
    void timersOnTheWallClock()
    {
        Log log;
        Tag tag{&log, "wall"};
        sound::TickLoop loop;
        timeval soon{};
        gettimeofday(&soon, nullptr);
        soon.tv_usec += 100 * 1000;
        if (soon.tv_usec >= 1000000) {
            soon.tv_usec -= 1000000;
            ++soon.tv_sec;
        }
        loop.api()->time_new(loop.api(), &soon, onTime, &tag);
        QCOMPARE(loop.runOnce(), 0);
        QElapsedTimer clock;
        clock.start();
        while (log.ran["wall"] == 0 && clock.elapsed() < 2000)
            loop.runOnce(milliseconds(500));
        QCOMPARE(log.ran["wall"], 1);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    // Events freed by a callback while the loop runs never run again; every
    // destroy callback runs once, those of the events left when the loop goes
    // included.
    void eventsFreedWhileRunning()
    {
        Log log;
        Pipe pipe;
        pipe.put();
        struct Killer {
            Log* log;
            pa_mainloop_api* api;
            pa_io_event* io;
            pa_time_event* timer;
        };
        Tag ioTag{&log, "io"};
        Tag timerTag{&log, "timer"};
        Tag keptTag{&log, "kept"};
        const auto destroyIo = [](pa_mainloop_api*, pa_io_event*, void* u) {
            auto* const t = static_cast<Tag*>(u);
            ++t->log->destroyed[t->name];
        };
        const auto destroyTimer = [](pa_mainloop_api*, pa_time_event*, void* u) {
            auto* const t = static_cast<Tag*>(u);
            ++t->log->destroyed[t->name];
        };
        const auto destroyDefer = [](pa_mainloop_api*, pa_defer_event*, void* u) {
            auto* const t = static_cast<Tag*>(u);
            ++t->log->destroyed[t->name];
        };
        {
            sound::TickLoop loop;
            pa_mainloop_api* const api = loop.api();
            pa_io_event* const io = api->io_new(api, pipe.in(), PA_IO_EVENT_INPUT, onIo, &ioTag);
            api->io_set_destroy(io, destroyIo);
            timeval past{};
            gettimeofday(&past, nullptr);
            past.tv_sec -= 1;
            pa_time_event* const timer = api->time_new(api, &past, onTime, &timerTag);
            api->time_set_destroy(timer, destroyTimer);
            pa_defer_event* const kept = api->defer_new(api, onDefer, &keptTag);
            api->defer_set_destroy(kept, destroyDefer);
            api->defer_enable(kept, 0);
            // Deferred work runs first in a round: it frees the ready
            // descriptor and the due timer before their turn.
            Killer killer{&log, api, io, timer};
            pa_defer_event* const kill = api->defer_new(
                api,
                [](pa_mainloop_api* a, pa_defer_event* self, void* u) {
                    auto* const k = static_cast<Killer*>(u);
                    a->io_free(k->io);
                    a->time_free(k->timer);
                    a->defer_free(self);
                },
                &killer);
            QVERIFY(kill);
            QCOMPARE(loop.runOnce(), 1);
            QCOMPARE(loop.runOnce(), 0);
            QCOMPARE(log.ran["io:in"], 0);
            QCOMPARE(log.ran["timer"], 0);
            QCOMPARE(log.destroyed["io"], 1);
            QCOMPARE(log.destroyed["timer"], 1);
            QCOMPARE(log.destroyed["kept"], 0);
        }
        QCOMPARE(log.destroyed["io"], 1);
        QCOMPARE(log.destroyed["timer"], 1);
        QCOMPARE(log.destroyed["kept"], 1);
    }
};

QTEST_GUILESS_MAIN(TestTickLoop)
#include "tst_tickloop.moc"
