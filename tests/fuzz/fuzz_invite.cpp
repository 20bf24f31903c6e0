// Whole INVITEs, built from a recipe, through the SIP socket's guard into a real
// engine core (liblinphone as Debian builds it, on 127.0.0.1): what the guard
// hands on must never bring the engine down, wherever in the engine it goes
// (the parser, the dialog, the call it makes, the local media description it
// builds for that call). An INVITE the guard refuses or answers itself never
// reaches the core, as in the phone.
//
// The input is a recipe, one instruction a line, so that seeds can be read and
// written by hand and mutations stay INVITEs:
//   name TEXT      the From display name (bytes as given)     repeat N   ... N times over
//   quote 0|1      the display name in quotes (default 1)      to TEXT    a To display name
//   user TEXT      the caller's user part                      uri TEXT   the Request-URI's user
//   param TEXT     a From parameter (";" TEXT), any number     uriparam TEXT  a Request-URI parameter
//   header TEXT    a whole header line, any number             fold N     fold every Nth header line
//   pad 0|1        blanks around every header's colon          sdp TEXT   a body line (none: a plain offer)
// Anything else is ignored. Each input is one INVITE; a call it makes is
// declined, and the core is run until it has let go of it.
#include "sipguard/SipDatagramCheck.h"

#include <linphone/core.h>

#include <QByteArray>
#include <QByteArrayList>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// The engine keeps objects for the process's life by design; not this target's findings.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

constexpr const char* kConfig = R"([sip]
sip_port=-1
sip_tcp_port=0
sip_tls_port=0
ipv6_enabled=0
bind_address=127.0.0.1
[rtp]
audio_rtp_port=-1
video_rtp_port=-1
bind_address=127.0.0.1
[video]
capture=0
display=0
automatically_initiate=0
automatically_accept=0
[storage]
uri=null
call_logs_db_uri=null
zrtp_secrets_db_uri=null
[lime]
x3dh_db_path=:memory:
[misc]
max_calls=4
)";

// Longer display names are cut to this, so that one input stays one datagram.
constexpr int kMaxRepeat = 8000;

struct Recipe {
    QByteArray name = "Caller";
    int repeat = 1;
    bool quote = true;
    QByteArray to;
    QByteArray user = "2002";
    QByteArray uriUser = "1001";
    QByteArrayList params;
    QByteArrayList uriParams;
    QByteArrayList headers;
    int fold = 0;
    bool pad = false;
    QByteArrayList sdp;

    explicit Recipe(const QByteArray& input)
    {
        for (const QByteArray& line : input.split('\n')) {
            const qsizetype sp = line.indexOf(' ');
            const QByteArray key = sp < 0 ? line : line.left(sp);
            const QByteArray value = sp < 0 ? QByteArray() : line.mid(sp + 1);
            if (key == "name")
                name = value;
            else if (key == "repeat")
                repeat = qBound(0, value.toInt(), kMaxRepeat);
            else if (key == "quote")
                quote = value != "0";
            else if (key == "to")
                to = value;
            else if (key == "user")
                user = value;
            else if (key == "uri")
                uriUser = value;
            else if (key == "param")
                params.append(value);
            else if (key == "uriparam")
                uriParams.append(value);
            else if (key == "header")
                headers.append(value);
            else if (key == "fold")
                fold = qBound(0, value.toInt(), 100);
            else if (key == "pad")
                pad = value != "0";
            else if (key == "sdp")
                sdp.append(value);
        }
    }

    QByteArray invite(quint16 phonePort, quint16 serverPort, int serial) const
    {
        const QByteArray server = "127.0.0.1:" + QByteArray::number(serverPort);
        QByteArray display = name.repeated(repeat);
        if (display.size() > kMaxRepeat)
            display.truncate(kMaxRepeat);
        if (quote)
            display = '"' + display + '"';
        QByteArray body;
        if (sdp.isEmpty())
            body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                   "m=audio 40000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n";
        for (const QByteArray& line : sdp)
            body += line + "\r\n";
        QByteArray uri = "sip:" + uriUser + "@127.0.0.1:" + QByteArray::number(phonePort);
        for (const QByteArray& p : uriParams)
            uri += ';' + p;
        QByteArray from = display + " <sip:" + user + '@' + server + ">;tag=f" + QByteArray::number(serial);
        for (const QByteArray& p : params)
            from += ';' + p;
        QByteArrayList lines{
            "Via: SIP/2.0/UDP " + server + ";rport;branch=z9hG4bKfuzz" + QByteArray::number(serial),
            "Max-Forwards: 70",
            "From: " + from,
            "To: " + (to.isEmpty() ? QByteArray() : '"' + to + "\" ") + "<sip:1001@" + server + '>',
            "Call-ID: fuzz" + QByteArray::number(serial) + "@127.0.0.1",
            "CSeq: 1 INVITE",
            "Contact: <sip:" + user + '@' + server + '>',
        };
        lines += headers;
        lines += "Content-Type: application/sdp";
        lines += "Content-Length: " + QByteArray::number(body.size());
        QByteArray m = "INVITE " + uri + " SIP/2.0\r\n";
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (pad && colon > 0)
                line = line.left(colon) + " \t:  " + line.mid(colon + 1).trimmed();
            if (fold > 0 && i % fold == fold - 1 && colon > 0)
                line = line.left(colon + 1) + "\r\n\t " + line.mid(colon + 1).trimmed();
            m += line + "\r\n";
        }
        return m + "\r\n" + body;
    }
};

void declineCalls(LinphoneCore*, LinphoneCall* call, LinphoneCallState state, const char*)
{
    if (state == LinphoneCallIncomingReceived)
        linphone_call_decline(call, LinphoneReasonDeclined);
}

struct Engine {
    LinphoneCore* core = nullptr;
    quint16 port = 0;
    int server = -1;  // the account's server: the only source the guard lets through
    quint16 serverPort = 0;

    Engine()
    {
        linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelFatal);
        LinphoneFactory* factory = linphone_factory_get();
        // No media plugins (one pulls Qt 5 in): none is needed to decline.
        linphone_factory_set_msplugins_dir(factory, "/nonexistent/");
        LinphoneConfig* config = linphone_factory_create_config_from_string(factory, kConfig);
        core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
        linphone_config_unref(config);
        LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
        linphone_core_cbs_set_call_state_changed(cbs, declineCalls);
        linphone_core_add_callbacks(core, cbs);
        linphone_core_cbs_unref(cbs);
        linphone_core_set_ring(core, nullptr);
        linphone_core_start(core);
        LinphoneTransports* used = linphone_core_get_transports_used(core);
        port = static_cast<quint16>(linphone_transports_get_udp_port(used));
        linphone_transports_unref(used);
        server = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(server, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        socklen_t len = sizeof(local);
        ::getsockname(server, reinterpret_cast<sockaddr*>(&local), &len);
        serverPort = ntohs(local.sin_port);
    }

    void send(const QByteArray& datagram) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(server, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    // Runs the core until the INVITE is handled and any call it made is gone.
    void settle() const
    {
        char sink[4096];
        for (int i = 0; i < 40; ++i) {
            linphone_core_iterate(core);
            while (::recv(server, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
            }
            if (i >= 3 && linphone_core_get_calls_nb(core) == 0)
                return;
            ::usleep(1000);
        }
        linphone_core_terminate_all_calls(core);
        for (int i = 0; i < 20 && linphone_core_get_calls_nb(core) > 0; ++i)
            linphone_core_iterate(core);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Engine engine;
    static int serial = 0;
    const Recipe recipe(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QByteArray invite = recipe.invite(engine.port, engine.serverPort, ++serial);

    // The guard's judgement, as SipSocketGuard::clearHead() makes it.
    const SipDatagramCheck::Verdict v = SipDatagramCheck::inspect(invite);
    if (v.kind != SipDatagramCheck::Kind::Request || v.refusal != SipDatagramCheck::Refusal::None)
        return 0;
    if (!SipDatagramCheck::addressedTo(v.requestUri, "1001", {"127.0.0.1"}))
        return 0;
    // What the engine reads: the message written plainly (SipSocketGuard::rewriteRead()).
    const std::optional<QByteArray> plain = SipDatagramCheck::normalised(invite);
    engine.send(plain.value_or(invite));
    engine.settle();
    return 0;
}
