#pragma once

#include "rtc/IRTCClient.h"

#include <QObject>

#include <deque>
#include <functional>

// The engine's events on their way to the phone's handler, in the order they
// happened. Events raised inside the engine's run are handed over when the run
// is done (flush()); those raised by one of our own calls (an answer) once that
// call has returned. Events the filter leaves out are dropped. GUI thread.
class EventQueue final : public QObject {
public:
    // `onEvent` runs for every event, filtered or not: the engine has news, so
    // it is run often for a while.
    explicit EventQueue(std::function<void()> onEvent);

    void setHandler(rtc::EventHandler handler) { m_handler = std::move(handler); }
    void setFilter(int filter) { m_filter = filter; }

    void queue(rtc::Event event);
    // Hands every queued event to the handler, oldest first.
    void flush();

private:
    std::function<void()> m_onEvent;
    rtc::EventHandler m_handler;
    int m_filter = 0;
    std::deque<rtc::Event> m_pending;
};
