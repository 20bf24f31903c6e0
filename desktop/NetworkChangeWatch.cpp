#include "desktop/NetworkChangeWatch.h"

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

// An address or a route the way out depends on. IPv6 brings its own comings and
// goings that change no way out: link-local addresses and their routes,
// multicast routes, routes of tables other than the main one (the kernel's
// local table); those would only renew the registration.
bool changesTheWayOut(const nlmsghdr* h)
{
    if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return true;
        const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        return a->ifa_family != AF_INET6 || a->ifa_scope == RT_SCOPE_UNIVERSE;
    }
    if (h->nlmsg_type == RTM_NEWROUTE || h->nlmsg_type == RTM_DELROUTE) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return true;
        const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
        if (r->rtm_family != AF_INET6)
            return true;
        if (r->rtm_table != RT_TABLE_MAIN || r->rtm_type == RTN_MULTICAST)
            return false;
        // A route to fe80::/64 comes and goes with every link.
        auto left = static_cast<int>(RTM_PAYLOAD(h));
        for (const rtattr* at = RTM_RTA(r); RTA_OK(at, left); at = RTA_NEXT(at, left)) {
            if (at->rta_type == RTA_DST && RTA_PAYLOAD(at) >= 2) {
                const auto* dst = static_cast<const unsigned char*>(RTA_DATA(at));
                if (dst[0] == 0xfe && (dst[1] & 0xc0) == 0x80)
                    return false;
            }
        }
        return true;
    }
    return false;
}

}  // namespace

NetworkChangeWatch::NetworkChangeWatch(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &NetworkChangeWatch::changed);

    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Both families: the engine speaks IPv6 to a server reached over it, and a
    // dual-stack home's IPv6 can change alone.
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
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
        if (got < 0 && errno == ENOBUFS) {
            relevant = true;  // messages were lost to an overrun: something changed
            continue;
        }
        if (got <= 0)
            break;
        auto left = static_cast<unsigned int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
            relevant = relevant || changesTheWayOut(h);
    }
    if (relevant && !m_settle.isActive())
        m_settle.start();
}

void NetworkChangeWatch::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit changed();
}
