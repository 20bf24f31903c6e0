/*
 * Builds a stateless reply to a SIP request from the request's bytes. answer splits the head into
 * lines up to the blank line and checks the request line. It gathers headers with folded
 * continuations joined, and keeps every Via in order and exactly one From, To, Call-ID and CSeq.
 * It then writes the status line, those headers, a To tag when the request gave none, an optional
 * extra header and an empty body. build is answer with "403 Forbidden", no extra header and the
 * request's own size as the limit. The helpers classify header names, find where an address's
 * parameters start, and look for a tag among them.
 */
#include "sipguard/ForbiddenReply.h"

#include "sipguard/SipText.h"

#include <QList>

namespace {

using siptext::equalNoCase;
using siptext::isToken;
using siptext::printable;

// The headers the answer copies, by their full or compact name.
enum class Wanted { Via, From, To, CallId, CSeq, Other };

Wanted wantedHeader(QByteArrayView name)
{
    if (equalNoCase(name, "Via") || equalNoCase(name, "v"))
        return Wanted::Via;
    if (equalNoCase(name, "From") || equalNoCase(name, "f"))
        return Wanted::From;
    if (equalNoCase(name, "To") || equalNoCase(name, "t"))
        return Wanted::To;
    if (equalNoCase(name, "Call-ID") || equalNoCase(name, "i"))
        return Wanted::CallId;
    if (equalNoCase(name, "CSeq"))
        return Wanted::CSeq;
    return Wanted::Other;
}

// The header's parameters begin after the address: after its closing '>' when it
// has angle brackets (a quoted display name may hold any of "<>;"), else after the
// URI itself, where every ';' starts one. Empty when the address is not closed.
std::optional<QByteArrayView> headerParams(QByteArrayView value)
{
    // A quoted display name is skipped first, escapes included, so the ';', '<' or '>' inside it
    // are not read as structure. For `"A;b" <sip:a@h>;tag=1` the result is `;tag=1`; for a bare
    // `sip:a@h;tag=1` it is the whole value.
    qsizetype pos = 0;
    if (value.startsWith('"')) {
        for (pos = 1; pos < value.size() && value.at(pos) != '"'; ++pos)
            if (value.at(pos) == '\\')
                ++pos;
        // A quote never closed gives no parameters, and the caller refuses the request.
        if (pos >= value.size())
            return std::nullopt;
        ++pos;
    }
    const qsizetype open = value.indexOf('<', pos);
    if (open < 0)
        return pos == 0 ? value : std::optional<QByteArrayView>();  // a display name needs <...>
    const qsizetype close = value.indexOf('>', open);
    if (close < 0)
        return std::nullopt;
    return value.sliced(close + 1);
}

// Looks through each ';'-separated piece for the name `tag` followed by '=': `;lr;tag=ab` holds
// one, while a bare `;tag` does not.
bool hasTag(QByteArrayView params)
{
    qsizetype at = params.indexOf(';');
    while (at >= 0) {
        const qsizetype next = params.indexOf(';', at + 1);
        const QByteArrayView param = params.sliced(at + 1, (next < 0 ? params.size() : next) - at - 1);
        const qsizetype eq = param.indexOf('=');
        if (eq >= 0 && equalNoCase(param.first(eq).trimmed(), "tag"))
            return true;
        at = next;
    }
    return false;
}

// "1 INVITE": a sequence number of at most 32 bits, then the request's method.
bool cseqMatches(QByteArrayView cseq, QByteArrayView method)
{
    // One to ten leading digits whose value fits in 32 bits, so `4294967295 BYE` passes and
    // `4294967296 BYE` does not. Then comes a blank, and then the method, compared exactly as
    // given.
    qsizetype digits = 0;
    while (digits < cseq.size() && cseq.at(digits) >= '0' && cseq.at(digits) <= '9')
        ++digits;
    if (digits == 0 || digits > 10)
        return false;
    bool ok = false;
    if (cseq.first(digits).toULongLong(&ok) > 0xffffffffULL || !ok)
        return false;
    const QByteArrayView rest = cseq.sliced(digits);
    if (rest.isEmpty() || (rest.at(0) != ' ' && rest.at(0) != '\t'))
        return false;
    return rest.trimmed() == method;
}

}  // namespace

std::optional<QByteArray> ForbiddenReply::build(QByteArrayView datagram, QByteArrayView toTag)
{
    // The limit passed is the request's own size, so no reply is ever longer than what came in.
    if (datagram.size() > MaxRequest)
        return std::nullopt;
    return answer(datagram, toTag, "403 Forbidden", {}, datagram.size());
}

std::optional<QByteArray> ForbiddenReply::answer(QByteArrayView datagram, QByteArrayView toTag, QByteArrayView status,
                                                 QByteArrayView extraHeader, qsizetype largest)
{
    // The tag is appended to the To as it stands, hence the token check.
    if (datagram.size() > qMax(MaxRequest, largest) || !isToken(toTag))
        return std::nullopt;

    // The lines of the head, each without its line end (CRLF, or a bare LF from a
    // careless sender), up to the blank line that every message has.
    QList<QByteArrayView> lines;
    bool ended = false;
    // A head whose last line has no LF, or that has no blank line at all, leaves `ended` false and
    // is refused.
    for (qsizetype at = 0; at < datagram.size();) {
        const qsizetype lf = datagram.indexOf('\n', at);
        if (lf < 0)
            break;
        QByteArrayView line = datagram.sliced(at, lf - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = lf + 1;
        if (line.isEmpty()) {
            if (lines.isEmpty())
                continue;  // blank lines ahead of a message are allowed on streams; harmless here
            ended = true;
            break;
        }
        if (!printable(line))
            return std::nullopt;
        lines.append(line);
    }
    if (!ended || lines.isEmpty())
        return std::nullopt;

    // Request line: METHOD SP Request-URI SP SIP/2.0. A response is never answered.
    const QByteArrayView requestLine = lines.first();
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    // Exactly two spaces, with a non-empty URI between them; a third space refuses the line.
    if (sp1 <= 0 || sp2 <= sp1 + 1 || requestLine.indexOf(' ', sp2 + 1) >= 0)
        return std::nullopt;
    const QByteArrayView method = requestLine.first(sp1);
    if (!isToken(method) || !equalNoCase(requestLine.sliced(sp2 + 1), "SIP/2.0"))
        return std::nullopt;
    // No reply is sent to an ACK, whatever the ACK holds.
    if (method == "ACK")
        return std::nullopt;

    // Headers, folded lines joined to the header they continue.
    struct Header {
        Wanted which;
        QByteArray value;
    };
    QList<Header> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        // A line starting with a blank continues the header above it and is joined with one space:
        // `Subject: a` followed by ` b` gives `a b`.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (headers.isEmpty())
                return std::nullopt;
            headers.last().value += ' ';
            headers.last().value += line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArrayView name = line.first(colon).trimmed();
        if (!isToken(name))
            return std::nullopt;
        headers.append({wantedHeader(name), line.sliced(colon + 1).trimmed().toByteArray()});
    }

    QList<QByteArray> vias;
    std::optional<QByteArray> from, to, callId, cseq;
    for (Header& h : headers) {
        // A folded piece made only of blanks leaves a trailing space, which this drops.
        h.value = h.value.trimmed();
        std::optional<QByteArray>* single = nullptr;
        switch (h.which) {
        case Wanted::Via:
            // Every Via must start with `SIP/2.0/`, and all of them are copied in their order.
            if (h.value.size() < 8 || !equalNoCase(QByteArrayView(h.value).first(8), "SIP/2.0/"))
                return std::nullopt;
            vias.append(h.value);
            continue;
        case Wanted::From:
            single = &from;
            break;
        case Wanted::To:
            single = &to;
            break;
        case Wanted::CallId:
            single = &callId;
            break;
        case Wanted::CSeq:
            single = &cseq;
            break;
        case Wanted::Other:
            continue;
        }
        // A second From, To, Call-ID or CSeq, or an empty one, refuses the whole request.
        if (single->has_value() || h.value.isEmpty())
            return std::nullopt;
        *single = h.value;
    }
    if (vias.isEmpty() || !from || !to || !callId || !cseq || !cseqMatches(*cseq, method))
        return std::nullopt;
    // From and To must both be readable addresses; the To's parameters are kept for the tag check.
    if (!headerParams(*from))
        return std::nullopt;
    const std::optional<QByteArrayView> toParams = headerParams(*to);
    if (!toParams)
        return std::nullopt;

    QByteArray reply = "SIP/2.0 " + status.toByteArray() + "\r\n";
    for (const QByteArray& via : std::as_const(vias))
        reply += "Via: " + via + "\r\n";
    reply += "From: " + *from + "\r\n";
    reply += "To: " + *to;
    // A To that already carries a tag is copied unchanged; otherwise `;tag=` and the given tag
    // follow it.
    if (!hasTag(*toParams))
        reply += ";tag=" + toTag.toByteArray();
    reply += "\r\nCall-ID: " + *callId + "\r\nCSeq: " + *cseq + "\r\n";
    if (!extraHeader.isEmpty())
        reply += extraHeader.toByteArray() + "\r\n";
    reply += "Content-Length: 0\r\n\r\n";
    // With build's limit, a 300-byte request whose reply would take 310 bytes gets no reply.
    if (reply.size() > largest)
        return std::nullopt;
    return reply;
}
