#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// The desktop's own word that the way to the network may have changed: an IPv4
// or IPv6 address or route added or removed (the kernel's routing messages), or the
// machine waking from suspend (logind's PrepareForSleep(false) on the system
// bus). The engine looks at the network only every few seconds by itself; told
// at once, the phone registers again before a call can miss it. Bursts of
// messages (a DHCP renewal brings several) come out as one changed().
class NetworkChangeWatch final : public QObject {
    Q_OBJECT
public:
    // How long a burst of routing messages is gathered before changed().
    static constexpr int SettleMs = 200;

    explicit NetworkChangeWatch(QObject* parent = nullptr);
    ~NetworkChangeWatch() override;
    NetworkChangeWatch(const NetworkChangeWatch&) = delete;
    NetworkChangeWatch& operator=(const NetworkChangeWatch&) = delete;

    bool watchingRoutes() const { return m_netlink >= 0; }
    bool watchingResume() const { return m_resume; }

signals:
    void changed();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void readRoutes();

    int m_netlink = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_settle;
    bool m_resume = false;
};
