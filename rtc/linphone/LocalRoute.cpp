#include "rtc/linphone/LocalRoute.h"

#include <array>
#include <cerrno>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connecting a datagram socket sends nothing; the kernel only picks the route
// and the source address. The targets are documentation addresses: anything
// outside the local networks takes the default route.
QString sourceTowards(int family, const sockaddr* to, socklen_t toLength)
{
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    QString address;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::connect(fd, to, toLength) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&local)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr);
        if (::inet_ntop(family, raw, text, sizeof text))
            address = QString::fromLatin1(text);
    }
    ::close(fd);
    return address;
}

// The kernel's routing messages about addresses and routes of both families;
// -1 when they cannot be read.
int openRouteWatch()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LocalRoute::LocalRoute() : m_v4(now()), m_v6(nowV6()), m_watch(openRouteWatch()) {}

LocalRoute::~LocalRoute()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

bool LocalRoute::routesMoved()
{
    if (m_watch < 0)
        return true;
    std::array<char, 8192> buffer{};
    bool moved = false;
    // Bounded, so that a flood of messages cannot hold the thread: what is left
    // keeps the descriptor readable for the next call.
    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds; ++round) {
        const ssize_t got = ::recv(m_watch, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0 || (got < 0 && errno == ENOBUFS)) {
            moved = true;  // a message, or messages lost to an overrun
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return moved;
    }
    return true;
}

bool LocalRoute::changed()
{
    QString v4 = now();
    QString v6 = nowV6();
    if (v4 == m_v4 && v6 == m_v6)
        return false;
    m_v4 = std::move(v4);
    m_v6 = std::move(v6);
    return true;
}

QString LocalRoute::now()
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &to.sin_addr);
    return sourceTowards(AF_INET, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

QString LocalRoute::nowV6()
{
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(9);
    ::inet_pton(AF_INET6, "2001:db8::1", &to.sin6_addr);
    return sourceTowards(AF_INET6, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
