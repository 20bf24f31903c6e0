#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal on the event loop, so that a lab program
// stopped by Ctrl+C or a kill can stop its servers cleanly. One per process: the
// handlers write to a socket pair that this object reads.
class SignalWatch : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(QObject* parent = nullptr);
    ~SignalWatch() override;

signals:
    void stopRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
