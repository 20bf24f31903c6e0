// Which datagrams the SIP socket's guard hands to the engine's parser: whole,
// well-formed messages only.
#include "sipguard/SipDatagramCheck.h"

#include <QTest>

namespace {

// Five-byte body. kRequest declares Content-Length: 5 to match it, so the rows below that add or
// drop one byte make the declared and actual lengths disagree.
const QByteArray kBody = "v=0\r\n";
// A complete INVITE carrying every header the check requires of a request, Max-Forwards included.
// Most rows below are this message with a single edit.
const QByteArray kRequest = "INVITE sip:1001@127.0.0.1:5062 SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                            "Max-Forwards: 69\r\n"
                            "From: <sip:2002@127.0.0.1>;tag=a\r\n"
                            "To: <sip:1001@127.0.0.1>\r\n"
                            "Call-ID: c1@lab\r\n"
                            "CSeq: 1 INVITE\r\n"
                            "Content-Length: 5\r\n\r\n"
                          + kBody;
// A complete 180 response with no body and no Max-Forwards, which the rows treat as required only
// in requests. Its CSeq method is what inspect reports as the method.
const QByteArray kResponse = "SIP/2.0 180 Ringing\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK2\r\n"
                             "From: <sip:1001@127.0.0.1>;tag=b\r\n"
                             "To: <sip:2002@127.0.0.1>;tag=c\r\n"
                             "Call-ID: c2@lab\r\n"
                             "CSeq: 20 INVITE\r\n"
                             "Content-Length: 0\r\n\r\n";

// Takes the message by value, so each edit works on its own copy and the shared constants stay as
// they are. QByteArray::replace changes every occurrence of from, so a pattern must be unique in
// the message to change one place only.
QByteArray edited(QByteArray message, const QByteArray& from, const QByteArray& to)
{
    return message.replace(from, to);
}

}  // namespace

// QTest::addColumn and QFETCH can carry only types registered with Qt's meta-type system, so both
// enums are declared here before the data functions use them as columns.
Q_DECLARE_METATYPE(SipDatagramCheck::Kind)
Q_DECLARE_METATYPE(SipDatagramCheck::Refusal)

class TestSipDatagramCheck : public QObject {
    Q_OBJECT
private slots:
    void inspect_data()
    {
        using K = SipDatagramCheck::Kind;
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<K>("kind");
        // The method column is compared only for rows that are not Malformed; every malformed row
        // leaves it empty.
        QTest::addColumn<QByteArray>("method");

        QTest::newRow("request") << kRequest << K::Request << QByteArray("INVITE");
        // A response has no method on its start line, so the reported method comes from its CSeq,
        // here INVITE.
        QTest::newRow("response") << kResponse << K::Response << QByteArray("INVITE");
        // Every header that has a compact form is rewritten to it at once, so the check must know
        // the compact name of each required header.
        QTest::newRow("compact names") << edited(
            edited(edited(edited(edited(kRequest, "Via:", "v:"), "From:", "f:"), "To:", "t:"), "Call-ID:", "i:"),
            "Content-Length:", "l:") << K::Request
                                       << QByteArray("INVITE");
        // With neither Content-Length nor a body the message is accepted, so a missing length
        // counts as zero rather than as an error.
        QTest::newRow("no Content-Length, no body")
            << edited(kResponse, "Content-Length: 0\r\n", "") << K::Response << QByteArray("INVITE");
        // Non-ASCII bytes in a header are accepted as long as they form valid UTF-8; the bad rows
        // further down give sequences that do not.
        QTest::newRow("UTF-8 display name")
            << edited(kRequest, "From: <sip", "From: \"J\xc3\xbcrgen \xe2\x82\xac\" <sip") << K::Request
            << QByteArray("INVITE");
        // A numeric Expires passes. The bad rows with text or an eleven-digit value show that
        // Expires is parsed and bounded.
        QTest::newRow("Expires in seconds")
            << edited(kRequest, "CSeq:", "Expires: 3600\r\nCSeq:") << K::Request << QByteArray("INVITE");
        // Valid SIP, judged unfolded (the engine is handed it so).
        QTest::newRow("folded Via before a body")
            << edited(kRequest, "branch=z9hG4bK1\r\n", "branch=z9hG4bK1\r\n\t;rport\r\n") << K::Request
            << QByteArray("INVITE");
        // A fold directly after the colon, with the whole value on the continuation line, is valid
        // too.
        QTest::newRow("folded To") << edited(kRequest, "To: <sip", "To:\r\n <sip") << K::Request
                                   << QByteArray("INVITE");
        // Spaces and tabs between a header name and its colon are accepted, as in the normalised
        // rows below.
        QTest::newRow("blanks around colons")
            << edited(edited(kRequest, "CSeq:", "CSeq \t:  "), "Call-ID:", "Call-ID :") << K::Request
            << QByteArray("INVITE");

        // Each malformed row expects an empty method, which inspect() does not compare for
        // Malformed.
        const auto bad = [](const char* name, const QByteArray& d) {
            QTest::newRow(name) << d << SipDatagramCheck::Kind::Malformed << QByteArray();
        };
        bad("empty", "");
        bad("bare status line", "SIP/2.0 200 OK\r\n");
        bad("bare status line, blank line", "SIP/2.0 200 OK\r\n\r\n");
        bad("bare request line", "INVITE\r\n\r\n");
        // Cuts the head just after the last header's own CRLF, so the message lacks the empty line
        // that closes the head.
        bad("no blank line", kRequest.left(kRequest.indexOf("\r\n\r\n") + 2));
        bad("bare LF line ends", QByteArray(kRequest).replace("\r\n", "\n"));
        // The length is given explicitly because a plain string literal would end at the NUL byte.
        bad("NUL in a header", edited(kRequest, "c1@lab", QByteArray("c1\0@lab", 7)));
        // kRequest plus "x" carries 6 body bytes against a Content-Length of 5. The next row's
        // chopped(1) leaves 4, and both are rejected.
        bad("body longer than said", kRequest + "x");
        bad("body shorter than said", kRequest.chopped(1));
        bad("body without Content-Length", kResponse + "x");
        bad("Content-Length not a number", edited(kRequest, "Content-Length: 5", "Content-Length: five"));
        bad("no Via", edited(kRequest, "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n", ""));
        bad("Via of another protocol", edited(kRequest, "Via: SIP/2.0/UDP", "Via: HTTP/1.1"));
        bad("no From", edited(kRequest, "From: <sip:2002@127.0.0.1>;tag=a\r\n", ""));
        bad("no To", edited(kResponse, "To: <sip:2002@127.0.0.1>;tag=c\r\n", ""));
        bad("no Call-ID", edited(kResponse, "Call-ID: c2@lab\r\n", ""));
        bad("no CSeq", edited(kResponse, "CSeq: 20 INVITE\r\n", ""));
        bad("request without Max-Forwards", edited(kRequest, "Max-Forwards: 69\r\n", ""));
        // Max-Forwards is bounded at 255: 69 passes, and 256 is one over the bound.
        bad("Max-Forwards over 255", edited(kRequest, "Max-Forwards: 69", "Max-Forwards: 256"));
        bad("two From", edited(kRequest, "To:", "From: <sip:x@y>\r\nTo:"));
        // The compact i: and the full Call-ID count as the same header, so this message has two
        // Call-IDs.
        bad("two Call-ID, one compact", edited(kRequest, "CSeq:", "i: other\r\nCSeq:"));
        // A request's CSeq method must equal the method on its start line.
        bad("CSeq of another method", edited(kRequest, "CSeq: 1 INVITE", "CSeq: 1 BYE"));
        // 4294967296 is 2^32, one more than the largest 32-bit unsigned value, so the CSeq number
        // must fit in 32 bits.
        bad("CSeq over 32 bits", edited(kResponse, "CSeq: 20", "CSeq: 4294967296"));
        bad("CSeq without method", edited(kResponse, "CSeq: 20 INVITE", "CSeq: 20"));
        bad("Expires not a number", edited(kRequest, "CSeq:", "Expires: soon\r\nCSeq:"));
        bad("Expires too large", edited(kRequest, "CSeq:", "Expires: 99999999999\r\nCSeq:"));
        // A status code must have three digits and lie in the accepted range; 700 and 18 both
        // fail.
        bad("status 700", edited(kResponse, "SIP/2.0 180", "SIP/2.0 700"));
        bad("status of two digits", edited(kResponse, "SIP/2.0 180", "SIP/2.0 18"));
        bad("request URI without scheme", edited(kRequest, "INVITE sip:1001@127.0.0.1:5062", "INVITE 1001"));
        bad("method not a token", edited(kRequest, "INVITE sip", "INV<TE sip"));
        bad("another protocol version", edited(kRequest, " SIP/2.0\r\nVia", " SIP/3.0\r\nVia"));
        // A continuation line needs a header before it to continue. Directly after the start line
        // there is none.
        bad("fold before any header", edited(kRequest, "SIP/2.0\r\nVia", "SIP/2.0\r\n folded\r\nVia"));
        // The three UTF-8 rows cover a byte that cannot occur in UTF-8, a multi-byte sequence cut
        // off by the closing quote, and an overlong encoding.
        bad("byte that is not UTF-8 in a header", edited(kRequest, "c1@lab", "c1\xfa@lab"));
        bad("UTF-8 sequence cut short", edited(kRequest, "From: <sip", "From: \"J\xc3\" <sip"));
        bad("overlong UTF-8", edited(kRequest, "From: <sip", "From: \"\xc0\xaf\" <sip"));
        bad("To without a URI scheme", edited(kResponse, "To: <sip:", "To: <sContent-Typeip:"));
        bad("From with an open angle bracket",
            edited(kRequest, "From: <sip:2002@127.0.0.1>", "From: <sip:2002@127.0.0.1"));
        // Every header line needs a colon.
        bad("header without a colon", edited(kRequest, "CSeq:", "Nonsense\r\nCSeq:"));
    }
    void inspect()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(SipDatagramCheck::Kind, kind);
        QFETCH(QByteArray, method);
        // inspect takes the raw datagram and returns a Verdict. This test checks its kind and
        // method, and refusal() checks its refusal.
        const SipDatagramCheck::Verdict v = SipDatagramCheck::inspect(datagram);
        QCOMPARE(v.kind, kind);
        if (kind != SipDatagramCheck::Kind::Malformed)
            QCOMPARE(v.method, method);
    }

    // Folded and padded headers (RFC 3261 7.3.1) and empty ones become the same
    // message written plainly; the body is never touched, nothing grows.
    void normalised_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QByteArray>("plain");  // empty: nothing to change
        // normalised returns nullopt when nothing changes, and value_or in normalised() maps that
        // to the empty expected value.
        QTest::newRow("plain already") << kRequest << QByteArray();
        // A missing space after the colon is left as it is, so normalising never adds one.
        QTest::newRow("no space after a colon is plain too")
            << edited(kRequest, "Call-ID: c1", "Call-ID:c1") << QByteArray();
        // A fold, meaning the CRLF and the blanks that open the next line, becomes a single space,
        // so the plain form here is kRequest itself.
        QTest::newRow("a continuation line")
            << edited(kRequest, "To: <sip", "To:\r\n <sip") << edited(kRequest, "To: <sip", "To: <sip");
        // Each fold becomes one space, whatever mix of tabs and blanks opens the continuation. Two
        // folds give "tag=a ;x=1 ;y=2".
        QTest::newRow("a continuation after text, tab and blanks")
            << edited(kRequest, "tag=a\r\n", "tag=a\r\n\t  ;x=1\r\n  ;y=2\r\n")
            << edited(kRequest, "tag=a\r\n", "tag=a ;x=1 ;y=2\r\n");
        // Blanks before the colon are removed and a run of blanks after it becomes one space, so
        // "CSeq \t :\t  1" turns back into "CSeq: 1".
        QTest::newRow("blanks before and after a colon") << edited(kRequest, "CSeq: 1", "CSeq \t :\t  1") << kRequest;
        // A fold in the last header before the empty line is unfolded as well.
        QTest::newRow("the last header folded")
            << edited(kRequest, "Content-Length: 5", "Content-Length:\r\n 5") << kRequest;
        // Only the head is rewritten. The blank before the colon goes, no space is added after it,
        // and body lines that start with a blank stay untouched under the same Content-Length of
        // 8.
        QTest::newRow("body with folded-looking lines kept")
            << edited(kResponse, "Content-Length: 0\r\n\r\n", "Content-Length :8\r\n\r\na\r\n b\r\n c")
            << edited(kResponse, "Content-Length: 0\r\n\r\n", "Content-Length:8\r\n\r\na\r\n b\r\n c");
        // Subject and Call-Info with nothing after the colon are dropped whole, which leaves
        // exactly kRequest.
        QTest::newRow("an empty Subject left out (the engine crashed)")
            << edited(kRequest, "CSeq:", "Subject:\r\nCall-Info :  \r\nCSeq:") << kRequest;
        // Subject looks empty on its own line, but its continuation holds the value, so the header
        // is kept and unfolded.
        QTest::newRow("a value on the continuation of an empty-looking line kept")
            << edited(kRequest, "CSeq:", "Subject:\r\n  hello\r\nCSeq:")
            << edited(kRequest, "CSeq:", "Subject: hello\r\nCSeq:");
        // Accept and Supported are kept even when empty. Only the blanks around the colon are
        // reduced, the tab after Supported's colon becoming one space.
        QTest::newRow("an empty Accept or Supported kept (it means none)")
            << edited(kRequest, "CSeq:", "Accept:\r\nSupported :\t\r\nCSeq:")
            << edited(kRequest, "CSeq:", "Accept:\r\nSupported: \r\nCSeq:");
        // Without the empty line that ends the head, there is no normalised form.
        QTest::newRow("no blank line after the head") << kRequest.left(kRequest.indexOf("\r\n\r\n")) << QByteArray();
        // A continuation of the start line also yields nullopt rather than a rewrite.
        QTest::newRow("continuation of the start line")
            << edited(kRequest, "SIP/2.0\r\nVia", "SIP/2.0\r\n x\r\nVia") << QByteArray();
    }
    void normalised()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QByteArray, plain);
        const std::optional<QByteArray> out = SipDatagramCheck::normalised(datagram);
        QCOMPARE(out.value_or(QByteArray()), plain);
        if (out) {
            // The output is never longer than the input, because folds and blanks are only
            // collapsed or removed.
            QVERIFY(out->size() <= datagram.size());
            // Normalising must not change whether the message counts as well formed.
            QVERIFY(SipDatagramCheck::wellFormed(*out) == SipDatagramCheck::wellFormed(datagram));
        }
    }

    // Well-formed requests the guard answers itself, and why.
    void refusal_data()
    {
        using R = SipDatagramCheck::Refusal;
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<SipDatagramCheck::Kind>("kind");
        QTest::addColumn<R>("refusal");
        // Inserts name as a display name in front of From's angle-bracketed URI.
        const auto displayName = [](const QByteArray& name) {
            return edited(kRequest, "From: <", "From: " + name + " <");
        };
        const auto row = [](const char* name, const QByteArray& d, R r) {
            QTest::newRow(name) << d << SipDatagramCheck::Kind::Request << r;
        };
        row("plain", kRequest, R::None);
        // 256 characters is the longest display name accepted; the 257-character row is refused as
        // TooLong.
        row("256 characters", displayName(QByteArray(256, 'a')), R::None);
        // Two quotes plus 254 letters make 256, so the quotes count toward the limit.
        row("256 quoted", displayName("\"" + QByteArray(254, 'a') + "\""), R::None);
        // The name has 256 bytes in all: a quote, 252 letters, a backslash-escaped quote and the
        // closing quote. It is accepted, so the escape pair does not push it over the limit.
        row("256 quoted, escapes counted once", displayName("\"" + QByteArray(252, 'a') + "\\\"\""), R::None);
        // 254 two-byte characters plus two quotes make 510 bytes but only 256 characters, so the
        // limit counts characters, not bytes.
        row("256 characters of two bytes", displayName("\"" + QString(254, QChar(0xe9)).toUtf8() + "\""), R::None);
        row("257 characters", displayName(QByteArray(257, 'a')), R::TooLong);
        row("1,500 characters (the engine crashed)", displayName(QByteArray(1500, 'a')), R::TooLong);
        // A quote that is never closed still has its 300 characters counted, and the header is
        // refused.
        row("quoted, never closed", displayName("\"" + QByteArray(300, 'a')), R::TooLong);
        // The limit holds for To as well. The next row applies it to the second entry of a
        // comma-separated Contact list, not only the first.
        row("long name in To", edited(kRequest, "To: <", "To: \"" + QByteArray(300, 'z') + "\" <"), R::TooLong);
        row("long name in the second Contact",
            edited(kRequest, "CSeq:", "Contact: <sip:a@b>, \"" + QByteArray(300, 'c') + "\" <sip:c@d>\r\nCSeq:"),
            R::TooLong);
        // 200 and 100 letters on either side of a fold give 300 characters, so the length is
        // judged on the unfolded value.
        row("long name in a folded From",
            edited(kRequest, "From: <", "From: \"" + QByteArray(200, 'a') + "\r\n " + QByteArray(100, 'b') + "\" <"),
            R::TooLong);
        // 1,500 digits inside the URI are not a display name, so this From is not refused.
        row("a long URI is no display name", edited(kRequest, "From: <sip:2002", "From: <sip:" + QByteArray(1500, '7')),
            R::None);
        // "Subject: " is 9 bytes, so 4087 more make a line of 4096 bytes, which is accepted. The
        // next row's 4088 make 4097 and are refused.
        row("a line of 4,096 bytes", edited(kRequest, "CSeq:", "Subject: " + QByteArray(4087, 's') + "\r\nCSeq:"),
            R::None);
        row("a line of 4,097 bytes", edited(kRequest, "CSeq:", "Subject: " + QByteArray(4088, 's') + "\r\nCSeq:"),
            R::TooLong);
        // The request line falls under the same line limit: a request URI of over 4,100 bytes is
        // refused.
        row("a request URI beyond it", edited(kRequest, "sip:1001@", "sip:" + QByteArray(4100, '1') + "@"), R::TooLong);
        const QByteArray replaces = "Replaces: c0@lab;to-tag=x;from-tag=y\r\nCSeq:";
        // An INVITE with a Replaces header is refused as Replaces.
        row("INVITE with Replaces", edited(kRequest, "CSeq:", replaces), R::Replaces);
        // When Require also lists replaces, here among other options, the refusal becomes
        // RequiresReplaces. Proxy-Require has the same effect.
        row("INVITE requiring Replaces", edited(kRequest, "CSeq:", "Require: timer, replaces\r\n" + replaces),
            R::RequiresReplaces);
        row("Proxy-Require too", edited(kRequest, "CSeq:", "Proxy-Require: replaces\r\n" + replaces),
            R::RequiresReplaces);
        // Require: replaces on its own, with no Replaces header, is not refused.
        row("Require without Replaces", edited(kRequest, "CSeq:", "Require: replaces\r\nCSeq:"), R::None);
        // Replaces is acted on only in an INVITE.
        row("Replaces in a BYE", edited(edited(kRequest, "INVITE", "BYE"), "CSeq:", replaces), R::None);
        // Swaps kRequest's five-byte body for sdp with a matching Content-Length. The added
        // Content-Type still counts as SDP despite its mixed case and charset parameter.
        const auto withSdp = [](const QByteArray& sdp) {
            return edited(edited(kRequest, "Content-Length: 5\r\n\r\nv=0\r\n",
                                 "Content-Length: " + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp),
                          "CSeq:", "Content-Type: Application/SDP; charset=utf-8\r\nCSeq:");
        };
        // A minimal SDP in the order v, o, s, c, t, m. The rows below break one rule at a time.
        const QByteArray sdp = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                               "m=audio 4000 RTP/AVP 0\r\n";
        row("usable SDP", withSdp(sdp), R::None);
        row("SDP without an origin (the engine crashed)",
            withSdp(QByteArray(sdp).replace("o=- 1 1 IN IP4 192.0.2.1\r\n", "")), R::BadSessionDescription);
        // "o =" with a blank before the equals sign is not read as an origin line.
        row("SDP with an origin it cannot read", withSdp(QByteArray(sdp).replace("o=- 1", "o =- 1")),
            R::BadSessionDescription);
        // Dropping one field leaves five, which is refused as an origin.
        row("SDP origin of five fields", withSdp(QByteArray(sdp).replace("o=- 1 1", "o=- 1")),
            R::BadSessionDescription);
        row("SDP with two origins", withSdp(QByteArray(sdp).replace("s=-", "o=- 2 2 IN IP4 192.0.2.1\r\ns=-")),
            R::BadSessionDescription);
        // The origin must precede the media section; moved to the end it is refused like a missing
        // one.
        row("SDP whose origin comes after the media (the engine crashed)",
            withSdp(QByteArray(sdp).replace("o=- 1 1 IN IP4 192.0.2.1\r\n", "") + "o=- 1 1 IN IP4 192.0.2.1\r\n"),
            R::BadSessionDescription);
        // The origin must also precede the session name.
        row("SDP whose origin comes after its session name",
            withSdp(QByteArray(sdp).replace("o=- 1 1 IN IP4 192.0.2.1\r\ns=-", "s=-\r\no=- 1 1 IN IP4 192.0.2.1")),
            R::BadSessionDescription);
        // The explicit length of 4 keeps the NUL inside the replacement bytes.
        row("SDP with a NUL", withSdp(QByteArray(sdp).replace("s=-", QByteArray("s=\0-", 4))),
            R::BadSessionDescription);
        // The session name must also precede the media, and the next row shows it must be present
        // at all.
        row("SDP whose session name comes after the media", withSdp(QByteArray(sdp).replace("s=-\r\n", "") + "s=-\r\n"),
            R::BadSessionDescription);
        row("SDP without a session name", withSdp(QByteArray(sdp).replace("s=-\r\n", "")), R::BadSessionDescription);
        // Prefixing an s= line means the body no longer opens with v=.
        row("SDP not opening with its version", withSdp("s=-\r\n" + sdp), R::BadSessionDescription);
        // Under a Content-Type other than SDP, the body "v=0\r\n" is not checked as SDP.
        row("a body that is not SDP", edited(kRequest, "CSeq:", "Content-Type: text/plain\r\nCSeq:"), R::None);
    }
    void refusal()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(SipDatagramCheck::Kind, kind);
        QFETCH(SipDatagramCheck::Refusal, refusal);
        const SipDatagramCheck::Verdict v = SipDatagramCheck::inspect(datagram);
        QCOMPARE(v.kind, kind);
        // Every row is a well-formed Request, so only the refusal tells the rows apart.
        QCOMPARE(v.refusal, refusal);
    }

    // A response the engine would not survive (a long name, an SDP without its
    // origin) has no one to answer: dropped.
    void responseTheEngineCannotTakeIsMalformed()
    {
        // A response cannot be answered with a refusal, so what would be TooLong in a request
        // makes a response Malformed.
        QCOMPARE(SipDatagramCheck::inspect(edited(kResponse, "To: <", "To: " + QByteArray(300, 'a') + " <")).kind,
                 SipDatagramCheck::Kind::Malformed);
        // A body "v=0\r\n" declared as application/sdp has no origin, and in a response that too
        // is Malformed.
        QCOMPARE(SipDatagramCheck::inspect(edited(kResponse, "Content-Length: 0\r\n\r\n",
                                                  "Content-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n"))
                     .kind,
                 SipDatagramCheck::Kind::Malformed);
        // A long line is not refused in a response (a registrar's list of contacts).
        QCOMPARE(
            SipDatagramCheck::inspect(edited(kResponse, "CSeq:", "Contact: " + QByteArray(5000, 'x') + "\r\nCSeq:"))
                .kind,
            SipDatagramCheck::Kind::Response);
    }

    void addressedTo_data()
    {
        QTest::addColumn<QByteArray>("uri");
        QTest::addColumn<bool>("ours");
        // The account is user 1001 at either host in the list, by name or by address.
        QTest::newRow("the account") << QByteArray("sip:1001@sip.example.net") << true;
        // Port and URI parameters are ignored when matching.
        QTest::newRow("the contact, port and parameters")
            << QByteArray("sip:1001@192.0.2.7:5062;transport=udp") << true;
        // Host comparison ignores case.
        QTest::newRow("host in capitals") << QByteArray("sip:1001@SIP.Example.NET") << true;
        // The user part is compared after unescaping. This escaped form matches 1001, while the
        // next row unescapes to another user.
        QTest::newRow("our user escaped") << QByteArray("sip:%31001@sip.example.net") << true;
        QTest::newRow("another user escaped") << QByteArray("sip:%3101@sip.example.net") << false;
        QTest::newRow("sips") << QByteArray("sips:1001@sip.example.net") << true;
        QTest::newRow("another account") << QByteArray("sip:1235@sip.example.net") << false;
        QTest::newRow("another account elsewhere") << QByteArray("sip:9999@203.0.113.9") << false;
        QTest::newRow("our user at another host") << QByteArray("sip:1001@203.0.113.9") << false;
        // A URI with no user matches on host alone, but "sip:@" with an empty user does not.
        QTest::newRow("no user, our host (a keep-alive)") << QByteArray("sip:192.0.2.7:5062") << true;
        QTest::newRow("no user, another host") << QByteArray("sip:203.0.113.9") << false;
        QTest::newRow("empty user") << QByteArray("sip:@192.0.2.7") << false;
        // Only sip and sips URIs can match.
        QTest::newRow("tel URI") << QByteArray("tel:1001") << false;
        // A password after the user is ignored.
        QTest::newRow("user with a password") << QByteArray("sip:1001:pw@sip.example.net") << true;
        // An IPv6 host that is not in the host list does not match.
        QTest::newRow("IPv6 host") << QByteArray("sip:1001@[2001:db8::1]:5060") << false;
    }
    void addressedTo()
    {
        QFETCH(QByteArray, uri);
        QFETCH(bool, ours);
        QCOMPARE(SipDatagramCheck::addressedTo(uri, "1001", {"sip.example.net", "192.0.2.7"}), ours);
    }

    void served_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("served");
        // The served methods come first, then the ones refused. Matching is case-sensitive, so
        // lower-case invite is not served.
        for (const char* m : {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO", "UPDATE", "PRACK"})
            QTest::newRow(m) << QByteArray(m) << true;
        for (const char* m : {"MESSAGE", "SUBSCRIBE", "NOTIFY", "REFER", "PUBLISH", "REGISTER", "invite", "FOO"})
            QTest::newRow(m) << QByteArray(m) << false;
    }
    void served()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, served);
        QCOMPARE(SipDatagramCheck::served(method), served);
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, and the .moc include is needed because
// the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestSipDatagramCheck)
#include "tst_sipdatagramcheck.moc"
