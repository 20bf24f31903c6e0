#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The ACK for a 2xx answer to one of the phone's INVITEs (RFC 3261 13.2.2.4),
// made from the answer alone: sent to the remote target (the answer's Contact)
// along the route the answer recorded (its Record-Route, reversed), with the
// answer's From, To, Call-ID and CSeq number, and the phone's own Via (the
// answer's top one) on a new branch.
//
// The guard sends it for an answer that carries no session description: the
// engine ends such a call from inside its handling of the answer, and its BYE
// would otherwise go out before its ACK, which the far end may take for a call
// never confirmed. The engine's own ACK follows; the far end absorbs the second.
//
// Pure; any thread.
class AckForAnswer {
public:
    // Nothing when the datagram is no 2xx answer to an INVITE with what an ACK
    // needs (Via, From, To with a tag, Call-ID, CSeq, Contact).
    static std::optional<QByteArray> build(QByteArrayView answer, QByteArrayView branch);
};
