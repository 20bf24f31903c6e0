#include "rtc/linphone/SocketReadHook.h"

#include "sipguard/SipSocketGuard.h"

#include <bctoolbox/port.h>

#include <dlfcn.h>
#include <sys/socket.h>

extern "C" ssize_t bctbx_recvfrom(bctbx_socket_t socket, void* buffer, size_t length, int flags,
                                  struct sockaddr* address, socklen_t* address_len)
{
    const ssize_t n = ::recvfrom(socket, buffer, length, flags, address, address_len);
    // A datagram cut to the buffer is not rewritten: the engine drops it as incomplete.
    if (n <= 0 || static_cast<size_t>(n) >= length)
        return n;
    return static_cast<ssize_t>(SipSocketGuard::rewriteRead(socket, static_cast<char*>(buffer), n));
}

bool socketreadhook::inPlace()
{
    return ::dlsym(RTLD_DEFAULT, "bctbx_recvfrom") == reinterpret_cast<void*>(&bctbx_recvfrom);
}
