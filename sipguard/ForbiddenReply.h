#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The answer the SIP socket's guard sends back to a request that did not come
// from the account's server: a stateless "403 Forbidden" whose Via, From, To,
// Call-ID and CSeq are the request's, with a tag of ours added to the To when the
// request had none. Nothing for an ACK (never answered), for a response, for a
// datagram that is not a well-formed request (no request line, a header missing
// or given twice, control characters, no blank line after the headers), for one
// larger than MaxRequest, or when the answer would be larger than the request:
// the phone never sends a stranger more than it was sent.
//
// Reads only the bytes it is given; no state, any thread.
class ForbiddenReply {
public:
    // Requests longer than this are dropped unanswered; the guard reads no more.
    static constexpr qsizetype MaxRequest = 8192;

    static std::optional<QByteArray> build(QByteArrayView datagram, QByteArrayView toTag);
    // The same, with another status ("405 Method Not Allowed"), one more header
    // line (without its line end) before the Content-Length, and nothing when
    // the answer would be larger than `largest`. A request larger than both
    // MaxRequest and `largest` is not read (the server's may be larger than a
    // stranger's).
    static std::optional<QByteArray> answer(QByteArrayView datagram, QByteArrayView toTag, QByteArrayView status,
                                            QByteArrayView extraHeader, qsizetype largest);
};
