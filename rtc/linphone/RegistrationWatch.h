#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Tells when the registrar's binding has lapsed although the engine still holds
// its registration for good. The engine renews a binding at nine tenths of the
// time the registrar granted and says nothing while the renewal waits for an
// answer: through an outage it would go on showing the phone registered until
// the request times out (half a minute), long after the registrar let the
// binding go. This watch expects a confirmed renewal by the binding's end; when
// none has come, it calls onLapsed. Not before: under loss a renewal's answer
// may be lost while the registrar renewed, and its retransmission confirms it.
// Owned by the client, on its thread; knows nothing of the engine.
class RegistrationWatch final : public QObject {
    Q_OBJECT
public:
    explicit RegistrationWatch(QObject* parent = nullptr);

    // The registrar granted (or renewed) the binding for this many seconds.
    void granted(int seconds);
    // The engine reported some other state itself: nothing to watch.
    void stop();
    bool watching() const { return m_timer.isActive(); }

    // The binding's lifetime from a registrar's answer: the smallest `expires`
    // parameter of its Contact header, else its Expires header, else what was
    // asked for. Values that are not whole positive numbers are passed over.
    static int grantedSeconds(const QString& contact, const QString& expires, int requested);
    // When a binding of that many seconds counts as lost without a renewal.
    static int lapseAfterMs(int seconds);

    std::function<void()> onLapsed;

private:
    QTimer m_timer;
};
