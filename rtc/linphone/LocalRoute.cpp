#include "rtc/linphone/LocalRoute.h"

#include <arpa/inet.h>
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

}  // namespace

LocalRoute::LocalRoute() : m_v4(now()), m_v6(nowV6()) {}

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
