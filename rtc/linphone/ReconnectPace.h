#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Over TCP and TLS the connection to the server is the phone's only way in for
// calls. Once a registered connection is lost (the server restarted, the
// network dropped it) a new one is tried about every second for the first ten
// (each delay cut at random by up to half, so that a server's many phones do
// not all come back at one moment): a server back from a restart has the phone
// again within a second or so. After that the engine's own, slower pace goes
// on. Owned by the account's provisioning; GUI thread.
class ReconnectPace final : public QObject {
    Q_OBJECT
public:
    static constexpr int Attempts = 10;
    static constexpr int DelayMs = 1000;

    // delayMs: the longest delay before an attempt (tests run the pace quicker).
    explicit ReconnectPace(int delayMs = DelayMs, QObject* parent = nullptr);

    // The connection was lost, or an attempt to make a new one failed: the next
    // attempt is scheduled while this pace has some left.
    void failed();
    // Registered again (or a new login): the next loss starts from the first delay.
    void reset();
    bool pending() const { return m_timer.isActive(); }
    // The delay of the attempt pending, in milliseconds.
    int pendingDelayMs() const { return m_timer.interval(); }

    // Runs each attempt.
    std::function<void()> onAttempt;

private:
    QTimer m_timer;
    int m_delayMs;
    int m_attempt = 0;
};
