#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Tells whether one datagram is a whole, well-formed SIP message before the
// engine's parser sees it. The engine's UDP reader keeps what it could not
// finish and reads the next datagram on after it, so a datagram that is only
// part of a message, or that says its body is shorter or longer than it is,
// makes the next one (perhaps a stranger's) part of the same parse; some such
// pairs crash the engine. What passes:
//  - a start line: "METHOD SP Request-URI SP SIP/2.0" (a token; a URI with a
//    scheme and no blanks) or "SIP/2.0 SP 3DIGIT SP Reason-Phrase" (100 to 699);
//  - header lines ending in CRLF, none folded (continued on a line that
//    starts with a blank), with no control character but the tab, up to an
//    empty line;
//  - Via (each "SIP/2.0/..."), From, To, Call-ID and CSeq, full or compact
//    names, all but Via once only; requests also Max-Forwards (0 to 255) and a
//    CSeq naming the request's method; a CSeq number of at most 32 bits;
//  - a Content-Length, when given, equal to the body's size, and no body
//    without it; an Expires, when given, a whole number of seconds.
//
// Pure; any thread.
class SipDatagramCheck {
public:
    enum class Kind { Malformed, Request, Response };
    struct Verdict {
        Kind kind = Kind::Malformed;
        QByteArray method;  // of a request; of a response, the method its CSeq names
        int status = 0;     // of a response
    };

    static Verdict inspect(QByteArrayView datagram);
    static bool wellFormed(QByteArrayView datagram) { return inspect(datagram).kind != Kind::Malformed; }

    // The methods the phone serves; any other request is answered here with
    // "405 Method Not Allowed" and never reaches the engine (chat messages,
    // subscriptions, notifications, transfers, publications and the unknown).
    static bool served(QByteArrayView method);
    static constexpr const char* AllowHeader = "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, UPDATE, PRACK";
};
