/*
 * Screens SIP datagrams and evens out their heads. normalised joins folded header lines, drops
 * headers left without a value (except the few whose emptiness counts) and rewrites the spacing
 * around each colon; it returns a copy only when a byte changed. inspect runs inspectUnfolded on
 * that copy, or on the datagram as given. inspectUnfolded splits the head into CRLF lines and
 * reads a request or status line. It checks and counts each header through checkHeader, measures
 * display names, and finally checks the counts, the CSeq, and the Content-Length against the body.
 * A default Verdict means drop. A Refusal is only ever set for a request; a response with the same
 * faults is dropped instead.
 */
#include "sipguard/SipDatagramCheck.h"

#include "sipguard/SipText.h"

#include <QList>

namespace {

using siptext::equalNoCase;
using siptext::isToken;
using siptext::printable;

// True for one to maxDigits ASCII digits and nothing else: no sign and no blanks, and an empty
// view is false.
bool isDigits(QByteArrayView s, qsizetype maxDigits)
{
    if (s.isEmpty() || s.size() > maxDigits)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The headers inspectUnfolded checks or counts. headerName maps full and compact names onto them;
// every other name becomes Other.
enum class Name {
    Via,
    From,
    To,
    CallId,
    CSeq,
    MaxForwards,
    ContentLength,
    ContentType,
    Expires,
    Replaces,
    Require,
    Other
};

// Headers whose values are name-addresses, each with a display name of its own:
// the engine copies those names about.
bool holdsAddresses(QByteArrayView n)
{
    // Names are compared case-insensitively, compact forms included.
    static const char* const kNames[] = {"From",
                                         "f",
                                         "To",
                                         "t",
                                         "Contact",
                                         "m",
                                         "Reply-To",
                                         "Refer-To",
                                         "r",
                                         "Referred-By",
                                         "b",
                                         "P-Asserted-Identity",
                                         "P-Preferred-Identity",
                                         "Remote-Party-ID",
                                         "Diversion",
                                         "Route",
                                         "Record-Route",
                                         "Path"};
    for (const char* name : kNames)
        if (equalNoCase(n, name))
            return true;
    return false;
}

// Characters (not bytes: the text is whole UTF-8 here) of the longest display
// name among a header's comma-separated name-addresses, quotes and escapes
// counted too. A bare URI has none.
qsizetype longestDisplayName(QByteArrayView value)
{
    // Blanks before a name's next character are added only when that character arrives, so the
    // blanks before '<' are dropped: `"Al" <sip:a@h>` counts 4, both quotes included. A ',' starts
    // a new element, and bytes inside <...> never count. UTF-8 continuation bytes (10xxxxxx) are
    // skipped, so each character counts once.
    qsizetype longest = 0;
    qsizetype count = 0;
    qsizetype blanks = 0;
    bool inQuote = false;
    bool inAngle = false;
    bool addressSeen = false;  // this element's <...> is behind us
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        const bool startsCharacter = (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        if (inQuote) {
            // A backslash inside quotes counts once, and the byte it escapes is skipped uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuote = false;
            count += startsCharacter ? 1 : 0;
        } else if (inAngle) {
            if (c == '>') {
                inAngle = false;
                addressSeen = true;
                // An element's count is recorded only when its <...> closes.
                longest = qMax(longest, count);
            }
        } else if (c == '<') {
            inAngle = true;
            blanks = 0;  // those between the name and its address are no part of it
        } else if (c == ',') {
            count = 0;
            blanks = 0;
            addressSeen = false;
        } else if (!addressSeen && (c == ' ' || c == '\t')) {
            ++blanks;
        } else if (!addressSeen) {
            // Before the address, a '"' opens a quoted run; it counts as one character, like any
            // other byte here.
            inQuote = c == '"';
            count += blanks + (startsCharacter ? 1 : 0);
            blanks = 0;
        }
    }
    // A quoted name never closed, or one with no address after it, counts too.
    if (inQuote || (!addressSeen && !inAngle && value.contains('"')))
        longest = qMax(longest, count);
    return longest;
}

QByteArray tagOf(QByteArrayView value)
{
    // The tag is looked for after the last '>', or in the whole value when there is none. `"B"
    // <sip:b@h>;tag=9f` gives `9f`; a To without a tag gives an empty array.
    const qsizetype close = value.lastIndexOf('>');
    const QByteArrayView params = close >= 0 ? value.sliced(close + 1) : value;
    for (const QByteArray& param : params.toByteArray().split(';')) {
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && equalNoCase(param.first(eq).trimmed(), "tag"))
            return param.sliced(eq + 1).trimmed();
    }
    return {};
}

bool listsReplaces(QByteArrayView value)
{
    // Option tags are comma-separated and compared case-insensitively, so `timer, Replaces` lists
    // it.
    for (QByteArrayView option : QByteArrayView(value).toByteArray().split(','))
        if (equalNoCase(option.trimmed(), "replaces"))
            return true;
    return false;
}

// Require and Proxy-Require both map to Require, so either one can demand Replaces.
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
    if (equalNoCase(n, "Content-Type") || equalNoCase(n, "c"))
        return Name::ContentType;
    if (equalNoCase(n, "Replaces"))
        return Name::Replaces;
    if (equalNoCase(n, "Require") || equalNoCase(n, "Proxy-Require"))
        return Name::Require;
    return Name::Other;
}

// A From or To value: a SIP, SIPS or tel URI, bare or in angle brackets after an
// optional display name (the stack does not survive an address it cannot read).
bool addressWithScheme(QByteArrayView t)
{
    // With '<', the URI is what lies between it and the next '>', and a '<' with no '>' fails;
    // without '<', the value's start is checked. At least one byte must follow the scheme, so a
    // lone `sip:` fails.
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

// At most ten digits, with a value of at most 4294967295.
bool fitsIn32Bits(QByteArrayView digits)
{
    bool ok = false;
    return isDigits(digits, 10) && digits.toULongLong(&ok) <= 0xffffffffULL && ok;
}

// -1 for any byte that is not a hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' followed by two hex digits is decoded; anything else is copied as is. `al%69ce` becomes
// `alice`, while `50%` stays unchanged.
QByteArray unescaped(QByteArrayView s)
{
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == '%' && i + 2 < s.size() && hexValue(s.at(i + 1)) >= 0 && hexValue(s.at(i + 2)) >= 0) {
            out += static_cast<char>(hexValue(s.at(i + 1)) * 16 + hexValue(s.at(i + 2)));
            i += 2;
        } else {
            out += s.at(i);
        }
    }
    return out;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Headers whose empty value says something of its own (RFC 3261 20): no format,
// encoding, language, method or extension at all, which is not what their
// absence says. Any other header with no value is left out.
bool emptinessMeansSomething(QByteArrayView name)
{
    // `k` is Supported's compact form; the comparison is case-insensitive.
    for (const char* n : {"Accept", "Accept-Encoding", "Accept-Language", "Allow", "Supported", "k"})
        if (equalNoCase(name, n))
            return true;
    return false;
}

// Declared ahead because inspect, defined outside this namespace, calls it.
SipDatagramCheck::Verdict inspectUnfolded(QByteArrayView datagram);

}  // namespace

std::optional<QByteArray> SipDatagramCheck::normalised(QByteArrayView datagram)
{
    // With no blank line after the head, or one at the very start, there is nothing to normalise.
    const qsizetype headEnd = datagram.indexOf("\r\n\r\n");
    if (headEnd <= 0)
        return std::nullopt;
    // The head's lines, each continuation joined to the line above.
    QList<QByteArray> lines;
    bool changed = false;
    // The bound takes in the CRLF at headEnd, so the last header line is read too, and every line
    // read here ends in a CRLF.
    for (qsizetype at = 0; at < headEnd + 2;) {
        const qsizetype crlf = datagram.indexOf("\r\n", at);  // the last line's is the head's end
        const QByteArrayView text = datagram.sliced(at, crlf - at);
        at = crlf + 2;
        // The start line, empty lines and any line not opening with a blank are each kept as a new
        // line.
        if (lines.isEmpty() || text.isEmpty() || !isBlank(text.front())) {
            lines.append(text.toByteArray());
            continue;
        }
        // A continuation of the start line is not joined; the datagram is refused outright.
        if (lines.size() == 1)
            return std::nullopt;  // nothing to continue: not SIP
        qsizetype blanks = 0;
        while (blanks < text.size() && isBlank(text.at(blanks)))
            ++blanks;
        // Leading blanks are dropped and one space joins the pieces: `Subject: a` followed by `
        // b` becomes `Subject: a b`.
        lines.last() += ' ';
        lines.last() += text.sliced(blanks);
        changed = true;
    }

    QByteArray out = lines.constFirst();
    out.reserve(datagram.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& text = lines.at(i);
        const qsizetype colon = text.indexOf(':');
        // A line without a name is copied as it is; inspect refuses it later.
        if (colon <= 0) {
            out += "\r\n" + text;
            continue;
        }
        qsizetype nameEnd = colon;
        while (nameEnd > 0 && isBlank(text.at(nameEnd - 1)))
            --nameEnd;
        qsizetype valueStart = colon + 1;
        while (valueStart < text.size() && isBlank(text.at(valueStart)))
            ++valueStart;
        // `Subject:` followed only by blanks is dropped, while `Allow:` stays.
        if (valueStart == text.size() && !emptinessMeansSomething(QByteArrayView(text).first(nameEnd))) {
            changed = true;  // no value: as if the header were not there
            continue;
        }
        out += "\r\n";
        const qsizetype blanksAfter = valueStart - colon - 1;
        // `Name: value` and `Name:value` are copied untouched; anything else is rewritten. For
        // example, `Via :\tSIP/2.0/UDP h` becomes `Via: SIP/2.0/UDP h`, with `: ` kept only when
        // some blank followed the colon.
        if (nameEnd == colon && (blanksAfter == 0 || (blanksAfter == 1 && text.at(colon + 1) == ' '))) {
            out += text;
            continue;
        }
        out += QByteArrayView(text).first(nameEnd);
        out += blanksAfter > 0 ? ": " : ":";
        out += QByteArrayView(text).sliced(valueStart);
        changed = true;
    }
    // When nothing changed there is no copy, and callers read the datagram as given.
    if (!changed)
        return std::nullopt;
    out += "\r\n\r\n";
    // The body after the head's blank line is appended byte for byte.
    out += datagram.sliced(headEnd + 4);
    return out;
}

bool SipDatagramCheck::addressedTo(QByteArrayView requestUri, QByteArrayView user, const QList<QByteArray>& hosts)
{
    QByteArrayView rest;
    // The scheme is matched case-insensitively, and something must follow it.
    if (requestUri.size() > 4 && equalNoCase(requestUri.first(4), "sip:"))
        rest = requestUri.sliced(4);
    else if (requestUri.size() > 5 && equalNoCase(requestUri.first(5), "sips:"))
        rest = requestUri.sliced(5);
    else
        return false;
    // No user part names the device at that host itself (a keep-alive's OPTIONS):
    // ours when the host is.
    const qsizetype at = rest.indexOf('@');
    // An empty user part before '@' is never a match.
    if (at == 0)
        return false;
    if (at > 0) {
        const QByteArrayView userInfo = rest.first(at);
        const qsizetype password = userInfo.indexOf(':');
        // The user part, up to an optional ':' and password, must equal the given user once both
        // are percent-decoded, compared case-sensitively: `al%69ce` matches `alice`.
        if (unescaped(password < 0 ? userInfo : userInfo.first(password)) != unescaped(user))
            return false;
    } else if (hosts.isEmpty()) {
        return false;
    }
    // With no hosts, a matching user is enough.
    if (hosts.isEmpty())
        return true;
    // With no '@' the index is -1 and the slice starts at 0, so host and port are the whole rest.
    QByteArrayView hostPort = rest.sliced(at + 1);
    // URI parameters and headers are cut off before the host is read.
    for (const char end : {';', '?'})
        if (const qsizetype cut = hostPort.indexOf(end); cut >= 0)
            hostPort = hostPort.first(cut);
    QByteArrayView host = hostPort;
    // A bracketed IPv6 host is taken without its brackets; any other host has a port after ':' cut
    // off.
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0)
            return false;
        host = host.sliced(1, close - 1);
    } else if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
        host = host.first(colon);
    }
    for (const QByteArray& h : hosts)
        if (equalNoCase(host, h))
            return true;
    return false;
}

bool SipDatagramCheck::sessionDescriptionUsable(QByteArrayView body)
{
    // Text, opening with its version and then its origin, as the format has it:
    // the engine reads the origin only there, and one it did not read is one it
    // dereferences anyway. The session name belongs to the session, before the
    // first media line.
    if (body.contains('\0'))
        return false;
    // Lines end at LF, with a CR before it dropped. A trailing line end leaves an empty last line,
    // which the checks below only reject when it is the second line.
    QList<QByteArray> lines = body.toByteArray().split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // The first line must be exactly `v=0`.
    if (lines.size() < 2 || lines.at(0) != "v=0")
        return false;
    bool name = false;
    bool media = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        media = media || line.startsWith("m=");
        // Once an `m=` line has been seen, later `s=` lines no longer count.
        if (line.startsWith("s=") && !media)
            name = true;
        // `o=` must be the second line and must appear nowhere else.
        if (line.startsWith("o=") != (i == 1))
            return false;
    }
    const QList<QByteArray> f = lines.at(1).sliced(2).split(' ');
    const auto digits = [](const QByteArray& d) { return isDigits(d, 20); };
    return name && f.size() == 6 && !f.at(0).isEmpty() && digits(f.at(1)) && digits(f.at(2)) && f.at(3) == "IN"
        && (f.at(4) == "IP4" || f.at(4) == "IP6") && !f.at(5).isEmpty();
}

bool SipDatagramCheck::served(QByteArrayView method)
{
    // Method names are compared case-sensitively, and any method not listed gives false.
    static const char* const kServed[] = {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO", "UPDATE", "PRACK"};
    for (const char* m : kServed)
        if (method == m)
            return true;
    return false;
}

SipDatagramCheck::Verdict SipDatagramCheck::inspect(QByteArrayView datagram)
{
    // The unfolded copy is inspected only when normalised() changed something.
    if (const std::optional<QByteArray> plain = normalised(datagram))
        return inspectUnfolded(*plain);
    return inspectUnfolded(datagram);
}

namespace {

SipDatagramCheck::Verdict inspectUnfolded(QByteArrayView datagram)
{
    using Kind = SipDatagramCheck::Kind;
    using Verdict = SipDatagramCheck::Verdict;
    const qsizetype headEnd = datagram.indexOf("\r\n\r\n");
    if (headEnd <= 0)
        return {};
    // The head runs up to and including the last header line's CRLF, so the loop below finds every
    // line ending in one.
    const QByteArrayView head = datagram.first(headEnd + 2);  // each line with its CRLF
    const QByteArrayView body = datagram.sliced(headEnd + 4);
    if (!siptext::wellFormedUtf8(head))
        return {};  // the header section is UTF-8 text; the stack's parser is not safe against other bytes

    QList<QByteArrayView> lines;
    bool tooLong = false;   // a display name
    bool longLine = false;  // a line: refused in requests only (a registrar's list of contacts may be long)
    bool replaces = false;
    bool requiresReplaces = false;
    bool sdpBody = false;
    for (qsizetype at = 0; at < head.size();) {
        const qsizetype crlf = head.indexOf("\r\n", at);
        const QByteArrayView line = head.sliced(at, crlf - at);  // crlf >= 0: head ends in one
        if (!printable(line))
            return {};  // a bare CR or LF, a NUL, ...
        // Long lines are only noted here; whether they lead to a refusal depends on the message
        // kind found below.
        if (line.size() > SipDatagramCheck::MaxLine)
            longLine = true;
        lines.append(line);
        at = crlf + 2;
    }

    Verdict v;
    // headEnd above zero guarantees at least one line.
    const QByteArrayView start = lines.first();
    const qsizetype sp1 = start.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : start.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 <= sp1 + 1)
        return {};
    // A status line needs a second space after the code, so a reason phrase, even an empty one,
    // must follow. The code must be three digits from 100 to 699.
    if (start.first(sp1) == "SIP/2.0") {
        const QByteArrayView code = start.sliced(sp1 + 1, sp2 - sp1 - 1);
        if (!isDigits(code, 3) || code.size() != 3 || code.at(0) < '1' || code.at(0) > '6')
            return {};
        v.kind = Kind::Response;
        v.status = code.toInt();
    } else {
        // A request line needs a token method and a URI with a scheme before ':' and something
        // after it, with no tab. `SIP/2.0` must be all that follows the second space.
        const QByteArrayView uri = start.sliced(sp1 + 1, sp2 - sp1 - 1);
        const qsizetype colon = uri.indexOf(':');
        if (!isToken(start.first(sp1)) || colon <= 0 || colon + 1 >= uri.size() || uri.contains('\t')
            || start.sliced(sp2 + 1) != "SIP/2.0")
            return {};
        v.kind = Kind::Request;
        v.method = start.first(sp1).toByteArray();
        v.requestUri = uri.toByteArray();
    }

    // Each header's occurrences are counted here; the required counts are checked after the loop.
    int vias = 0, from = 0, to = 0, callId = 0, cseq = 0, maxForwards = 0, contentLength = 0, expires = 0;
    QByteArray cseqValue;
    QByteArray lengthValue;
    // Returns false to drop the datagram. Along the way it counts each header and keeps what later
    // checks need: the CSeq, the Content-Length value, the To tag, the media type and the Replaces
    // flags.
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
            v.toTag = tagOf(t);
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
            // From 0 to 255, with at most three digits.
            return isDigits(t, 3) && t.toInt() <= 255;
        case Name::ContentLength:
            ++contentLength;
            lengthValue = t.toByteArray();
            return isDigits(t, 9);
        case Name::Expires:
            ++expires;
            // At most 2147483647.
            return fitsIn32Bits(t) && t.toULongLong() <= 0x7fffffffULL;
        case Name::ContentType: {
            // The media type before any parameters; with several Content-Type headers, the last
            // one decides.
            const QByteArrayView type = t.first(t.indexOf(';') < 0 ? t.size() : t.indexOf(';')).trimmed();
            sdpBody = equalNoCase(type, "application/sdp");
            return true;
        }
        case Name::Replaces:
            replaces = true;
            return true;
        case Name::Require:
            requiresReplaces = requiresReplaces || listsReplaces(t);
            return true;
        case Name::Other:
            return true;
        }
        return true;
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        // Folded lines were joined before (normalised()); one left here had no
        // header above it.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return {};
        const qsizetype colon = line.indexOf(':');
        // The name must be a token once the blanks around it are trimmed.
        if (colon <= 0 || !isToken(line.first(colon).trimmed()))
            return {};
        const QByteArrayView name = line.first(colon).trimmed();
        if (!checkHeader(headerName(name), line.sliced(colon + 1)))
            return {};
        // Display names are measured only in headers that hold addresses; an over-long one marks
        // the datagram rather than dropping it here.
        if (holdsAddresses(name)
            && longestDisplayName(line.sliced(colon + 1).trimmed()) > SipDatagramCheck::MaxDisplayName)
            tooLong = true;
    }

    // At least one Via; exactly one From, To, Call-ID and CSeq; at most one Content-Length and one
    // Expires.
    if (vias == 0 || from != 1 || to != 1 || callId != 1 || cseq != 1 || contentLength > 1 || expires > 1)
        return {};
    // Requests need exactly one Max-Forwards; responses may have none, but never two.
    if (v.kind == Kind::Request && maxForwards != 1)
        return {};
    if (maxForwards > 1)
        return {};

    // CSeq: a number of at most 32 bits, blanks, a method (the request's own).
    qsizetype digits = 0;
    while (digits < cseqValue.size() && cseqValue.at(digits) >= '0' && cseqValue.at(digits) <= '9')
        ++digits;
    // The CSeq's leading digits must form a 32-bit number; having no digits fails too.
    if (!fitsIn32Bits(QByteArrayView(cseqValue).first(digits)))
        return {};
    const QByteArrayView rest = QByteArrayView(cseqValue).sliced(digits);
    if (rest.isEmpty() || (rest.at(0) != ' ' && rest.at(0) != '\t') || !isToken(rest.trimmed()))
        return {};
    // In a request, the CSeq must name the request's own method. A response takes its method from
    // here, which is how callers learn what it answers.
    if (v.kind == Kind::Request && rest.trimmed() != v.method)
        return {};
    if (v.kind == Kind::Response)
        v.method = rest.trimmed().toByteArray();

    // With a Content-Length, the body's size must equal it (`Content-Length: 12` over 10 bytes is
    // dropped); without one, there must be no body.
    if (contentLength == 1 ? lengthValue.toLongLong() != body.size() : !body.isEmpty())
        return {};
    v.hasBody = !body.isEmpty();
    // An over-long line only counts against requests.
    tooLong = tooLong || (longLine && v.kind == Kind::Request);
    // The session description is parsed only when the Content-Type is application/sdp and a body
    // is present.
    const bool badBody = sdpBody && v.hasBody && !SipDatagramCheck::sessionDescriptionUsable(body);
    if ((tooLong || badBody) && v.kind == Kind::Response)
        return {};  // nobody to tell: dropped
    // Refusals go in order of precedence: too long, then a bad session description, then Replaces
    // in an INVITE. That last one becomes RequiresReplaces when a Require or Proxy-Require header
    // lists it.
    if (tooLong) {
        v.refusal = SipDatagramCheck::Refusal::TooLong;
    } else if (badBody) {
        v.refusal = SipDatagramCheck::Refusal::BadSessionDescription;
    } else if (replaces && v.method == "INVITE") {
        v.refusal =
            requiresReplaces ? SipDatagramCheck::Refusal::RequiresReplaces : SipDatagramCheck::Refusal::Replaces;
    }
    return v;
}

}  // namespace
