/*
 * Connects the inherited baresip control channel from inside a namespace: each attempt opens a TCP
 * socket there with netns::socketIn() and connects to the loopback address, which is that
 * namespace's own loopback, then hands the connected socket to adopt().
 */
#include "lab/net/PeerControl.h"

#include "lab/LabProcess.h"
#include "lab/net/Netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool PeerControl::connectIn(const QString& ns, quint16 port, QString* error)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // baresip opens its control port a moment after it starts.
    for (int i = 0; i < 50; ++i) {
        const int fd = netns::socketIn(ns, SOCK_STREAM, error);
        // Failing to make the socket at all ends the attempts; socketIn() has already set the
        // error.
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            // When adopt() refuses the socket, the loop ends without another try and the error
            // reports the port as not answering.
            if (!adopt(fd)) {
                ::close(fd);
                break;
            }
            return true;
        }
        ::close(fd);
        lab::pause(100);
    }
    if (error)
        *error = QStringLiteral("baresip's control port %1 does not answer").arg(port);
    return false;
}
