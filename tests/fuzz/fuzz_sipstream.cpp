// What the SIP socket's guard lets through to the engine, fed to the engine's own
// SIP stack (belle-sip) the way the engine gets it: as datagrams on a UDP
// listening point of a belle-sip stack, read by its channel, which glues what it
// could not finish to the next datagram, parsed and handed to a provider whose
// listener answers every request (but an ACK) from the parsed request, as the
// engine does for a request it turns away. The input is a run of datagrams cut
// at the four bytes FF FE FD FC; each goes through SipDatagramCheck first, and
// only what the guard would hand on reaches the stack. Everything stays on
// 127.0.0.1: answers go to the datagrams' real source, a socket of this target.
#include "sipguard/SipDatagramCheck.h"

#include <belle-sip/belle-sip.h>

#include <QByteArray>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// The stack keeps channels and transactions between runs by design; they are
// not this target's findings.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

void onRequest(void* ctx, const belle_sip_request_event_t* event)
{
    auto* provider = static_cast<belle_sip_provider_t*>(ctx);
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    if (qstrcmp(belle_sip_request_get_method(request), "ACK") == 0)
        return;
    belle_sip_provider_send_response(provider, belle_sip_response_create_from_request(request, 405));
}

struct Stack {
    belle_sip_stack_t* stack = nullptr;
    belle_sip_provider_t* provider = nullptr;
    int port = 0;
    int sender = -1;

    Stack()
    {
        belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
        stack = belle_sip_stack_new(nullptr);
        belle_sip_listening_point_t* lp =
            belle_sip_stack_create_listening_point(stack, "127.0.0.1", BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "UDP");
        port = belle_sip_listening_point_get_port(lp);
        provider = belle_sip_stack_create_provider(stack, lp);
        static belle_sip_listener_callbacks_t callbacks{};
        callbacks.process_request_event = onRequest;
        belle_sip_provider_add_sip_listener(provider, belle_sip_listener_create_from_callbacks(&callbacks, provider));
        sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }

    void send(const QByteArray& datagram) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(sender, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        belle_sip_stack_sleep(stack, 1);  // the stack reads and handles it
        // Its answers, if any, are not looked at.
        char sink[2048];
        while (::recv(sender, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Stack stack;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray cut("\xff\xfe\xfd\xfc", 4);
    int sent = 0;
    for (qsizetype at = 0; at <= input.size() && sent < 8;) {
        qsizetype end = input.indexOf(cut, at);
        if (end < 0)
            end = input.size();
        QByteArray datagram = input.mid(at, end - at);
        at = end + cut.size();
        const SipDatagramCheck::Verdict v = SipDatagramCheck::inspect(datagram);
        if (v.kind == SipDatagramCheck::Kind::Malformed)
            continue;
        if (v.kind == SipDatagramCheck::Kind::Request && !SipDatagramCheck::served(v.method))
            continue;  // answered by the guard, never seen by the engine
        // What the engine reads is the form written plainly (SipSocketGuard::rewriteRead()).
        if (const std::optional<QByteArray> plain = SipDatagramCheck::normalised(datagram))
            datagram = *plain;
        // The parser alone first, then the way the engine reads it.
        size_t read = 0;
        if (belle_sip_message_t* m =
                belle_sip_message_parse_raw(datagram.constData(), static_cast<size_t>(datagram.size()), &read))
            belle_sip_object_unref(m);
        stack.send(datagram);
        ++sent;
    }
    return 0;
}
