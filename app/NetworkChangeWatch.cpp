/*
 * Watches the kernel's IPv4 address and route messages on a netlink routing socket, and logind's
 * resume from suspend, and turns both into the changed signal. When the socket has data, a socket
 * notifier calls readRoutes. It drains the socket and, if any message was an address or route
 * change, starts a single-shot settle timer whose timeout emits changed, so a burst of messages
 * gives one signal. A resume emits changed at once, without the timer. If the socket or the system
 * bus is unavailable, that source stays silent.
 */
#include "app/NetworkChangeWatch.h"

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcNetworkWatch, "softphone.app.network", QtWarningMsg)

namespace {

// Datagrams read in one go before the event loop gets its turn again.
constexpr int kReadRounds = 32;

// Only the four types that belong to the two groups subscribed in the constructor count; any other
// type is ignored.
bool routeOrAddress(quint16 type)
{
    return type == RTM_NEWADDR || type == RTM_DELADDR || type == RTM_NEWROUTE || type == RTM_DELROUTE;
}

}  // namespace

NetworkChangeWatch::NetworkChangeWatch(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &NetworkChangeWatch::changed);

    // Non-blocking, so the read loop ends on an empty socket (recv returns -1, EAGAIN) instead of
    // stalling the GUI thread.
    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // IPv4 only, as the engine is: IPv6's own comings and goings (link-local
    // addresses, router advertisements) would only renew the registration.
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    // A failed bind closes the socket and sets -1, so no notifier is made and the destructor does
    // not close it a second time.
    if (m_netlink >= 0 && ::bind(m_netlink, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_netlink);
        m_netlink = -1;
    }
    if (m_netlink >= 0) {
        m_notifier = new QSocketNotifier(m_netlink, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &NetworkChangeWatch::readRoutes);
    } else {
        qCInfo(lcNetworkWatch) << "routing messages cannot be read; the engine's own poll remains";
    }

    m_resume = QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
    if (!m_resume)
        qCInfo(lcNetworkWatch) << "no system bus: a resume from suspend is found by the engine's own poll";
}

NetworkChangeWatch::~NetworkChangeWatch()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    if (m_netlink >= 0)
        ::close(m_netlink);
}

void NetworkChangeWatch::readRoutes()
{
    std::array<char, 8192> buffer{};
    bool relevant = false;
    for (int round = 0; round < kReadRounds; ++round) {
        const ssize_t got = ::recv(m_netlink, buffer.data(), buffer.size(), 0);
        // An overrun still uses up a round, so a socket that keeps overflowing cannot keep this
        // loop going past kReadRounds.
        if (got < 0 && errno == ENOBUFS) {
            relevant = true;  // messages were lost to an overrun: something changed
            continue;
        }
        if (got <= 0)
            break;
        auto left = static_cast<unsigned int>(got);
        // NLMSG_NEXT lowers left by each message's aligned length, and NLMSG_OK stops at the end
        // of the datagram or at a truncated header. Once relevant is true the rest are still
        // walked but no longer tested.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
            relevant = relevant || routeOrAddress(h->nlmsg_type);
    }
    // A running timer is not restarted, so changed fires SettleMs after the first relevant read,
    // not after the last.
    if (relevant && !m_settle.isActive())
        m_settle.start();
}

void NetworkChangeWatch::onPrepareForSleep(bool sleeping)
{
    // logind sends true before sleep and false after resume; only the resume matters.
    if (!sleeping)
        emit changed();
}
