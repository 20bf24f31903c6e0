#include "rtc/linphone/EventQueue.h"

EventQueue::EventQueue(std::function<void()> onEvent) : m_onEvent(std::move(onEvent)) {}

void EventQueue::queue(rtc::Event event)
{
    const int bit = rtc::eventfilter::of(event.type);
    if (m_onEvent)
        m_onEvent();
    if ((m_filter & bit) == 0)
        return;
    m_pending.push_back(std::move(event));
    // Events raised by one of our own calls (an answer) are delivered once that
    // call has returned, in order with what the engine reports.
    QMetaObject::invokeMethod(this, &EventQueue::flush, Qt::QueuedConnection);
}

void EventQueue::flush()
{
    // A handler may run a nested event loop (a message box); the flushes inside it
    // take the queue on in order, as each event leaves the queue before delivery.
    while (!m_pending.empty()) {
        rtc::Event e = std::move(m_pending.front());
        m_pending.pop_front();
        if (m_handler)
            m_handler(e);
    }
}
