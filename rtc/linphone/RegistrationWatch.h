#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Tells when calls can no longer reach the phone although the engine still holds
// its registration for good. The engine renews a binding at nine tenths of the
// time the registrar granted and says nothing while the renewal waits for an
// answer: through an outage it would go on showing the phone registered until
// the request times out (half a minute), long after the registrar let the
// binding go. This watch expects the renewal's answer a few seconds after it is
// due, and no later than the binding's end; when none comes, it calls onLapsed.
// Owned by the client, on its thread; knows nothing of the engine.
class RegistrationWatch final : public QObject {
    Q_OBJECT
public:
    // How long a renewal may go unanswered before calls are taken as lost.
    static constexpr int RenewalGraceMs = 5000;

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
