#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Tells whether one datagram is a whole, well-formed SIP message before the
// engine's parser sees it. The engine's UDP reader keeps what it could not
// finish and reads the next datagram on after it, so a datagram that is only
// part of a message, or that says its body is shorter or longer than it is,
// makes the next one (perhaps a stranger's) part of the same parse; some such
// pairs crash the engine. What passes:
//  - a start line: "METHOD SP Request-URI SP SIP/2.0" (a token; a URI with a
//    scheme and no blanks) or "SIP/2.0 SP 3DIGIT SP Reason-Phrase" (100 to 699);
//  - header lines ending in CRLF, with no control character but the tab, up
//    to an empty line; folded lines (continued on a line that starts with a
//    blank) and blanks around a header's colon are valid SIP and are judged
//    as the same message written plainly (normalised()), which is what the
//    engine is handed: its reader has crashed on a folded Via before a body;
//  - Via (each "SIP/2.0/..."), From, To, Call-ID and CSeq, full or compact
//    names, all but Via once only; requests also Max-Forwards (0 to 255) and a
//    CSeq naming the request's method; a CSeq number of at most 32 bits;
//  - a Content-Length, when given, equal to the body's size, and no body
//    without it; an Expires, when given, a whole number of seconds.
//
//
// Some well-formed requests are still not for the engine (Refusal): ones with a
// line or a display name longer than the engine survives, and ones that would
// take over a call (Replaces); the guard answers those itself. A response with
// such a display name or session description is dropped as malformed.
//
// Pure; any thread.
class SipDatagramCheck {
public:
    enum class Kind { Malformed, Request, Response };
    // Why a well-formed request is answered by the guard and never reaches the engine.
    enum class Refusal {
        None,
        TooLong,                // a line or a display name beyond the bounds below: 400
        Replaces,               // an INVITE that would replace a call: 403
        RequiresReplaces,       // the same, requiring the extension: 420, "Unsupported: replaces"
        BadSessionDescription,  // an SDP body without the lines every one has: 400
    };
    struct Verdict {
        Kind kind = Kind::Malformed;
        QByteArray method;      // of a request; of a response, the method its CSeq names
        int status = 0;         // of a response
        QByteArray requestUri;  // of a request
        QByteArray toTag;       // the To header's tag, if any
        Refusal refusal = Refusal::None;
        bool hasBody = false;
    };

    // The engine (liblinphone 5.1.65) crashes while it makes the local media
    // description for an incoming call whose From or To display name has 1,000
    // characters or more (999 pass), counted in characters, not bytes. A quarter
    // of that leaves room for the copies and escapes the engine adds on the way
    // and for other builds; no person's name comes near it.
    static constexpr int MaxDisplayName = 256;  // characters, in any name-address header
    // No other line made the engine fail (8,000 bytes passed); a bound on
    // requests all the same, twice what the longest real Via or Record-Route
    // line needs. Not on responses: a registrar may list many contacts in one.
    static constexpr int MaxLine = 4096;  // bytes, the start line or a header line unfolded
    // An SDP body (RFC 4566 5) must open with "v=0" and have one origin line of
    // six fields ("o=- 1 1 IN IP4 192.0.2.1") and a session name: the engine
    // crashes on a session description without an origin it can read.
    static bool sessionDescriptionUsable(QByteArrayView body);

    static Verdict inspect(QByteArrayView datagram);
    static bool wellFormed(QByteArrayView datagram) { return inspect(datagram).kind != Kind::Malformed; }

    // The same message written plainly, as the engine is handed it: its header
    // lines unfolded (RFC 3261 7.3.1: each line that starts with a blank joined
    // to the one above, its line break and the blanks that open it turned into
    // one space), the blanks before a header's colon taken out and those after
    // it made one space, and a header with no value at all left out as if it
    // were not there (an empty Subject, valid SIP, and an empty Call-Info crash
    // the engine), but for those whose emptiness means something (Accept,
    // Allow, Supported...). The body is left as it is. Never longer than the
    // datagram. Nothing when there is nothing to change, or when the datagram
    // has no blank line after its head or the first header line starts with a
    // blank (inspect() refuses those).
    static std::optional<QByteArray> normalised(QByteArrayView datagram);

    // Whether a request's URI names this phone: a SIP or SIPS URI whose user part
    // (escapes decoded) is `user`, or that has none, and whose host is one of
    // `hosts` (case-insensitive; a port and parameters do not count). With no
    // hosts given, only a URI with that user part.
    static bool addressedTo(QByteArrayView requestUri, QByteArrayView user, const QList<QByteArray>& hosts);

    // The methods the phone serves; any other request is answered here with
    // "405 Method Not Allowed" and never reaches the engine (chat messages,
    // subscriptions, notifications, transfers, publications and the unknown).
    static bool served(QByteArrayView method);
    static constexpr const char* AllowHeader = "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, UPDATE, PRACK";
};
