/*
 * Builds the ACK for a 2xx answer to an INVITE from the answer's bytes alone. build reads the
 * normalised copy of the datagram when SipDatagramCheck::normalised yields one, and lets inspect
 * confirm that it is such an answer. It then reads the head once for the top Via entry, From, To,
 * Call-ID, CSeq, the first Contact entry and every Record-Route entry, splitting list values with
 * entries(). ownVia rewrites the top Via for the new branch, the Contact gives the request URI,
 * and the Record-Route entries go back out as Route headers, last first.
 */
#include "sipguard/AckForAnswer.h"

#include "sipguard/SipDatagramCheck.h"
#include "sipguard/SipText.h"

#include <QList>

namespace {

using siptext::equalNoCase;

// The comma-separated entries of a header value; commas inside <...> or quotes
// do not separate.
QList<QByteArray> entries(QByteArrayView value)
{
    // Splits at top-level commas and trims each piece: `<sip:a;x=1,2>, "B, C" <sip:b>` gives
    // `<sip:a;x=1,2>` and `"B, C" <sip:b>`. An empty value, or one with no comma, still yields one
    // entry, so callers may take constFirst().
    QList<QByteArray> out;
    bool inQuote = false;
    bool inAngle = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (inQuote) {
            // Inside quotes a backslash skips the byte after it, so an escaped quote does not end
            // the quoted text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuote = false;
        } else if (c == '"') {
            inQuote = true;
        } else if (c == '<') {
            inAngle = true;
        } else if (c == '>') {
            inAngle = false;
        } else if (c == ',' && !inAngle) {
            out.append(value.sliced(start, i - start).trimmed().toByteArray());
            start = i + 1;
        }
    }
    out.append(value.sliced(start).trimmed().toByteArray());
    return out;
}

// "SIP/2.0/UDP host:port;branch=...;rport=...;received=..." as the phone's own
// Via on a new branch: its sent-by kept, the parameters the answer path added
// (received, rport's value) and the old branch left out.
QByteArray ownVia(QByteArrayView via, QByteArrayView branch)
{
    const qsizetype semicolon = via.indexOf(';');
    QByteArray out = (semicolon < 0 ? via : via.first(semicolon)).trimmed().toByteArray();
    bool rport = false;
    if (semicolon >= 0)
        for (const QByteArray& param : via.sliced(semicolon + 1).toByteArray().split(';'))
            rport = rport || equalNoCase(param.trimmed().split('=').constFirst(), "rport");
    if (rport)
        out += ";rport";
    out += ";branch=z9hG4bK" + branch.toByteArray();
    return out;
}

}  // namespace

std::optional<QByteArray> AckForAnswer::build(QByteArrayView answer, QByteArrayView branch)
{
    // normalised() gives nothing when the datagram needs no change, and the bytes as received are
    // read then.
    const std::optional<QByteArray> plain = SipDatagramCheck::normalised(answer);
    const QByteArrayView message = plain ? QByteArrayView(*plain) : answer;
    const SipDatagramCheck::Verdict v = SipDatagramCheck::inspect(message);
    // For a response, inspect takes the method from the CSeq, so only 2xx answers whose CSeq names
    // INVITE pass. The branch must be a token because it is pasted into the Via.
    if (v.kind != SipDatagramCheck::Kind::Response || v.status < 200 || v.status > 299 || v.method != "INVITE"
        || !siptext::isToken(branch))
        return std::nullopt;

    QByteArray via, from, to, callId, cseq, contact;
    QList<QByteArray> recordRoute;
    const QByteArrayView head = message.first(message.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.toByteArray().split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.first(colon).trimmed();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        // inspect has already required exactly one From, To, Call-ID and CSeq. Of Via and Contact
        // only the first entry of the first header is taken, while every Record-Route entry is
        // kept in order.
        if ((equalNoCase(name, "Via") || equalNoCase(name, "v")) && via.isEmpty())
            via = entries(value).constFirst();
        else if (equalNoCase(name, "From") || equalNoCase(name, "f"))
            from = value;
        else if (equalNoCase(name, "To") || equalNoCase(name, "t"))
            to = value;
        else if (equalNoCase(name, "Call-ID") || equalNoCase(name, "i"))
            callId = value;
        else if (equalNoCase(name, "CSeq"))
            cseq = value;
        else if ((equalNoCase(name, "Contact") || equalNoCase(name, "m")) && contact.isEmpty())
            contact = entries(value).constFirst();
        else if (equalNoCase(name, "Record-Route"))
            recordRoute += entries(value);
    }
    // The target is the URI inside <...>, or else a bare Contact cut at its first ';'. For
    // example, `"Bob" <sip:bob@h;transport=udp>;expires=60` gives `sip:bob@h;transport=udp`.
    const qsizetype open = contact.indexOf('<');
    const qsizetype close = contact.indexOf('>', open);
    const QByteArray target = open >= 0 && close > open ? contact.sliced(open + 1, close - open - 1)
                                                        : contact.split(';').constFirst().trimmed();
    // No ACK is built without a Contact, with a target that would split the request line, or with
    // a To that has no tag.
    if (via.isEmpty() || target.isEmpty() || target.contains(' ') || !to.contains(";tag="))
        return std::nullopt;

    QByteArray ack = "ACK " + target + " SIP/2.0\r\n";
    ack += "Via: " + ownVia(via, branch) + "\r\n";
    for (auto it = recordRoute.crbegin(); it != recordRoute.crend(); ++it)
        ack += "Route: " + *it + "\r\n";
    ack += "Max-Forwards: 70\r\n";
    ack += "From: " + from + "\r\nTo: " + to + "\r\nCall-ID: " + callId + "\r\n";
    // The CSeq number is kept and its method replaced: `314 INVITE` becomes `CSeq: 314 ACK`.
    qsizetype digits = 0;
    while (digits < cseq.size() && cseq.at(digits) >= '0' && cseq.at(digits) <= '9')
        ++digits;
    ack += "CSeq: " + cseq.first(digits) + " ACK\r\n";
    ack += "Content-Length: 0\r\n\r\n";
    return ack;
}
