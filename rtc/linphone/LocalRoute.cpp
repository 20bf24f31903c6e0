#include "rtc/linphone/LocalRoute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LocalRoute::LocalRoute() : m_address(now()) {}

bool LocalRoute::changed()
{
    QString current = now();
    if (current == m_address)
        return false;
    m_address = std::move(current);
    return true;
}

QString LocalRoute::now()
{
    // Connecting a datagram socket sends nothing; the kernel only picks the
    // route and the source address. 192.0.2.1 is a documentation address:
    // anything outside the local networks takes the default route.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &to.sin_addr);
    QString address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            address = QString::fromLatin1(text);
    }
    ::close(fd);
    return address;
}
