#include "sipguard/SipDatagramCheck.h"

#include "sipguard/SipText.h"

#include <QList>

namespace {

using siptext::equalNoCase;
using siptext::isToken;
using siptext::printable;

bool isDigits(QByteArrayView s, qsizetype maxDigits)
{
    if (s.isEmpty() || s.size() > maxDigits)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

enum class Name { Via, From, To, CallId, CSeq, MaxForwards, ContentLength, Expires, Other };

Name headerName(QByteArrayView n)
{
    if (equalNoCase(n, "Via") || equalNoCase(n, "v"))
        return Name::Via;
    if (equalNoCase(n, "From") || equalNoCase(n, "f"))
        return Name::From;
    if (equalNoCase(n, "To") || equalNoCase(n, "t"))
        return Name::To;
    if (equalNoCase(n, "Call-ID") || equalNoCase(n, "i"))
        return Name::CallId;
    if (equalNoCase(n, "CSeq"))
        return Name::CSeq;
    if (equalNoCase(n, "Max-Forwards"))
        return Name::MaxForwards;
    if (equalNoCase(n, "Content-Length") || equalNoCase(n, "l"))
        return Name::ContentLength;
    if (equalNoCase(n, "Expires"))
        return Name::Expires;
    return Name::Other;
}

// A From or To value: a SIP, SIPS or tel URI, bare or in angle brackets after an
// optional display name (the stack does not survive an address it cannot read).
bool addressWithScheme(QByteArrayView t)
{
    const qsizetype open = t.indexOf('<');
    QByteArrayView uri = t;
    if (open >= 0) {
        const qsizetype close = t.indexOf('>', open);
        if (close < 0)
            return false;
        uri = t.sliced(open + 1, close - open - 1);
    }
    const auto startsWith = [&](QByteArrayView scheme) {
        return uri.size() > scheme.size() && equalNoCase(uri.first(scheme.size()), scheme);
    };
    return startsWith("sip:") || startsWith("sips:") || startsWith("tel:");
}

bool fitsIn32Bits(QByteArrayView digits)
{
    bool ok = false;
    return isDigits(digits, 10) && digits.toULongLong(&ok) <= 0xffffffffULL && ok;
}

}  // namespace

bool SipDatagramCheck::served(QByteArrayView method)
{
    static const char* const kServed[] = {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO", "UPDATE", "PRACK"};
    for (const char* m : kServed)
        if (method == m)
            return true;
    return false;
}

SipDatagramCheck::Verdict SipDatagramCheck::inspect(QByteArrayView datagram)
{
    const qsizetype headEnd = datagram.indexOf("\r\n\r\n");
    if (headEnd <= 0)
        return {};
    const QByteArrayView head = datagram.first(headEnd + 2);  // each line with its CRLF
    const QByteArrayView body = datagram.sliced(headEnd + 4);
    if (!siptext::wellFormedUtf8(head))
        return {};  // the header section is UTF-8 text; the stack's parser is not safe against other bytes

    QList<QByteArrayView> lines;
    for (qsizetype at = 0; at < head.size();) {
        const qsizetype crlf = head.indexOf("\r\n", at);
        const QByteArrayView line = head.sliced(at, crlf - at);  // crlf >= 0: head ends in one
        if (!printable(line))
            return {};  // a bare CR or LF, a NUL, ...
        lines.append(line);
        at = crlf + 2;
    }

    Verdict v;
    const QByteArrayView start = lines.first();
    const qsizetype sp1 = start.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : start.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 <= sp1 + 1)
        return {};
    if (start.first(sp1) == "SIP/2.0") {
        const QByteArrayView code = start.sliced(sp1 + 1, sp2 - sp1 - 1);
        if (!isDigits(code, 3) || code.size() != 3 || code.at(0) < '1' || code.at(0) > '6')
            return {};
        v.kind = Kind::Response;
        v.status = code.toInt();
    } else {
        const QByteArrayView uri = start.sliced(sp1 + 1, sp2 - sp1 - 1);
        const qsizetype colon = uri.indexOf(':');
        if (!isToken(start.first(sp1)) || colon <= 0 || colon + 1 >= uri.size() || uri.contains('\t')
            || start.sliced(sp2 + 1) != "SIP/2.0")
            return {};
        v.kind = Kind::Request;
        v.method = start.first(sp1).toByteArray();
    }

    int vias = 0, from = 0, to = 0, callId = 0, cseq = 0, maxForwards = 0, contentLength = 0, expires = 0;
    QByteArray cseqValue;
    QByteArray lengthValue;
    const auto checkHeader = [&](Name which, QByteArrayView text) -> bool {
        const QByteArrayView t = text.trimmed();
        switch (which) {
        case Name::Via:
            ++vias;
            return t.size() > 8 && equalNoCase(t.first(8), "SIP/2.0/");
        case Name::From:
            ++from;
            return addressWithScheme(t);
        case Name::To:
            ++to;
            return addressWithScheme(t);
        case Name::CallId:
            ++callId;
            return !t.isEmpty() && !t.contains(' ') && !t.contains('\t');
        case Name::CSeq:
            ++cseq;
            cseqValue = t.toByteArray();
            return true;
        case Name::MaxForwards:
            ++maxForwards;
            return isDigits(t, 3) && t.toInt() <= 255;
        case Name::ContentLength:
            ++contentLength;
            lengthValue = t.toByteArray();
            return isDigits(t, 9);
        case Name::Expires:
            ++expires;
            return fitsIn32Bits(t) && t.toULongLong() <= 0x7fffffffULL;
        case Name::Other:
            return true;
        }
        return true;
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        // A folded line (one that starts with a blank and continues the header
        // above) is valid SIP, but the stack's reader has crashed on one in a Via
        // followed by a body; no server we know of folds, so none is handed on.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return {};
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon).trimmed()))
            return {};
        if (!checkHeader(headerName(line.first(colon).trimmed()), line.sliced(colon + 1)))
            return {};
    }

    if (vias == 0 || from != 1 || to != 1 || callId != 1 || cseq != 1 || contentLength > 1 || expires > 1)
        return {};
    if (v.kind == Kind::Request && maxForwards != 1)
        return {};
    if (maxForwards > 1)
        return {};

    // CSeq: a number of at most 32 bits, blanks, a method (the request's own).
    qsizetype digits = 0;
    while (digits < cseqValue.size() && cseqValue.at(digits) >= '0' && cseqValue.at(digits) <= '9')
        ++digits;
    if (!fitsIn32Bits(QByteArrayView(cseqValue).first(digits)))
        return {};
    const QByteArrayView rest = QByteArrayView(cseqValue).sliced(digits);
    if (rest.isEmpty() || (rest.at(0) != ' ' && rest.at(0) != '\t') || !isToken(rest.trimmed()))
        return {};
    if (v.kind == Kind::Request && rest.trimmed() != v.method)
        return {};
    if (v.kind == Kind::Response)
        v.method = rest.trimmed().toByteArray();

    if (contentLength == 1 ? lengthValue.toLongLong() != body.size() : !body.isEmpty())
        return {};
    return v;
}
