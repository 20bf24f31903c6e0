// The "403 Forbidden" the SIP socket's guard sends to a stranger's request:
// built from the request's own Via, From, To, Call-ID and CSeq, or not at all.
#include "sipguard/ForbiddenReply.h"

#include <QTest>

namespace {

// Default request body; it is long enough that an INVITE built with it outweighs its 403, so the
// size rule tested at the end does not suppress these replies.
const QByteArray kSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// Appends Content-Type, a Content-Length computed from body.size(), the blank line and the body;
// each header in "headers" must already end in its own line break.
QByteArray invite(const QByteArray& headers, const QByteArray& body = kSdp)
{
    return "INVITE sip:600@127.0.0.1:5062 SIP/2.0\r\n" + headers
         + "Content-Type: application/sdp\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Topmost Via first; the second carries received and rport, which the reply must repeat verbatim.
const QByteArray kVia1 = "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKforged.0";
const QByteArray kVia2 = "SIP/2.0/UDP 127.0.0.1:5080;received=127.0.0.1;rport=5080;branch=z9hG4bKforged";
const QByteArray kFrom = "\"Mallory\" <sip:700@127.0.0.1>;tag=abc";
const QByteArray kTo = "<sip:600@127.0.0.1>";

// Record-Route, Max-Forwards and Contact appear here but not in any expected reply, so the 403
// leaves them out.
const QByteArray kNormalHeaders = "Record-Route: <sip:127.0.0.1;lr>\r\n"
                                  "Via: "
                                + kVia1
                                + "\r\n"
                                  "Via: "
                                + kVia2
                                + "\r\n"
                                  "Max-Forwards: 69\r\n"
                                  "From: "
                                + kFrom
                                + "\r\n"
                                  "To: "
                                + kTo
                                + "\r\n"
                                  "Call-ID: forged-call@127.0.0.1\r\n"
                                  "CSeq: 1 INVITE\r\n"
                                  "Contact: <sip:700@127.0.0.1:5080>\r\n";

// The expected 403: each Via in the given order, then From, To, Call-ID, CSeq, Content-Length 0,
// and no body.
QByteArray reply(const QList<QByteArray>& vias, const QByteArray& from, const QByteArray& to, const QByteArray& callId,
                 const QByteArray& cseq)
{
    QByteArray r = "SIP/2.0 403 Forbidden\r\n";
    for (const QByteArray& v : vias)
        r += "Via: " + v + "\r\n";
    return r + "From: " + from + "\r\nTo: " + to + "\r\nCall-ID: " + callId + "\r\nCSeq: " + cseq
         + "\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace

class TestForbiddenReply : public QObject {
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");  // empty: no answer at all

        // The request's To has no tag, so the reply's To gains ";tag=t0" from the tag passed to
        // build.
        const QByteArray normal = reply({kVia1, kVia2}, kFrom, kTo + ";tag=t0", "forged-call@127.0.0.1", "1 INVITE");
        QTest::newRow("INVITE: every Via in order, a tag added to the To") << invite(kNormalHeaders) << normal;
        // The trailing replace also turns the CRLFs that invite() adds into LF, so every line ends
        // in a bare LF; the reply still uses long names and CRLF.
        QTest::newRow("compact forms, any case, bare LF line ends")
            << invite("v: " + kVia1 + "\nVIA: " + kVia2 + "\nf: " + kFrom + "\nt: " + kTo
                      + "\ni: forged-call@127.0.0.1\ncseq: 1 INVITE\n")
                   .replace("\r\n", "\n")
            << normal;
        // A line break and the whitespace after it become one space: "5060" and "  ;branch" give
        // "5060 ;branch", and "CSeq: 1" folded before "INVITE" gives "1 INVITE". From's value,
        // which starts on the continuation line, comes out with no leading space.
        QTest::newRow("folded lines are joined with one space")
            << invite("Via: SIP/2.0/UDP 127.0.0.1:5060\r\n  ;branch=z9hG4bKforged.0\r\nVia: " + kVia2
                      + "\r\nFrom:\r\n\t" + kFrom + "\r\nTo: " + kTo
                      + "\r\nCall-ID: forged-call@127.0.0.1\r\nCSeq: 1\r\n INVITE\r\n")
            << reply({"SIP/2.0/UDP 127.0.0.1:5060 ;branch=z9hG4bKforged.0", kVia2}, kFrom, kTo + ";tag=t0",
                     "forged-call@127.0.0.1", "1 INVITE");
        // The tag parameter is found regardless of case, and the To is echoed with its original
        // spacing and no second tag.
        QTest::newRow("a To that has a tag keeps it")
            << invite(QByteArray(kNormalHeaders).replace("To: " + kTo, "To: " + kTo + " ; TAG=theirs"))
            << reply({kVia1, kVia2}, kFrom, kTo + " ; TAG=theirs", "forged-call@127.0.0.1", "1 INVITE");
        // ";tag=" inside the quoted name or the angle brackets is not a header parameter, so
        // ";tag=t0" is still appended after the closing bracket.
        QTest::newRow("a tag inside the To's address is not the header's")
            << invite(QByteArray(kNormalHeaders).replace("To: " + kTo, "To: \"x;tag=1\" <sip:600@127.0.0.1;tag=2>"))
            << reply({kVia1, kVia2}, kFrom, "\"x;tag=1\" <sip:600@127.0.0.1;tag=2>;tag=t0", "forged-call@127.0.0.1",
                     "1 INVITE");
        QTest::newRow("OPTIONS") << invite(QByteArray(kNormalHeaders).replace("1 INVITE", "7 OPTIONS"))
                                        .replace("INVITE sip:", "OPTIONS sip:")
                                 << reply({kVia1, kVia2}, kFrom, kTo + ";tag=t0", "forged-call@127.0.0.1", "7 OPTIONS");

        // From here on, no reply is expected at all.
        QTest::newRow("ACK")
            << invite(QByteArray(kNormalHeaders).replace("1 INVITE", "1 ACK")).replace("INVITE sip:", "ACK sip:")
            << QByteArray();
        QTest::newRow("a response") << ("SIP/2.0 200 OK\r\n" + kNormalHeaders + "Content-Length: 0\r\n\r\n")
                                    << QByteArray();
        QTest::newRow("no Via") << invite(QByteArray(kNormalHeaders).replace("Via: ", "X-Via: ")) << QByteArray();
        QTest::newRow("no From") << invite(QByteArray(kNormalHeaders).replace("From: ", "X-From: ")) << QByteArray();
        QTest::newRow("no To") << invite(QByteArray(kNormalHeaders).replace("To: ", "X-To: ")) << QByteArray();
        QTest::newRow("no Call-ID") << invite(QByteArray(kNormalHeaders).replace("Call-ID: ", "X-Call-ID: "))
                                    << QByteArray();
        QTest::newRow("no CSeq") << invite(QByteArray(kNormalHeaders).replace("CSeq: ", "X-CSeq: ")) << QByteArray();
        // A second Call-ID, here in compact form, is enough to refuse.
        QTest::newRow("two Call-IDs") << invite(kNormalHeaders + "i: other@127.0.0.1\r\n") << QByteArray();
        QTest::newRow("CSeq of another method")
            << invite(QByteArray(kNormalHeaders).replace("1 INVITE", "1 BYE")) << QByteArray();
        // 4294967296 is 2^32, one more than the largest 32-bit unsigned value.
        QTest::newRow("CSeq number past 32 bits")
            << invite(QByteArray(kNormalHeaders).replace("1 INVITE", "4294967296 INVITE")) << QByteArray();
        // Cuts after the last header's CRLF, so the header block never ends in an empty line.
        QTest::newRow("no blank line after the headers")
            << invite(kNormalHeaders).left(invite(kNormalHeaders).indexOf("\r\n\r\n") + 2) << QByteArray();
        // Constructing with an explicit length of 11 keeps the NUL byte in the array.
        QTest::newRow("NUL in a header") << invite(
            QByteArray(kNormalHeaders).replace("forged-call", QByteArray("forged\0call", 11)))
                                         << QByteArray();
        // The lone CR would otherwise make "CSeq: 2 INVITE" read as a header line of its own.
        QTest::newRow("lone CR in a header")
            << invite(QByteArray(kNormalHeaders).replace("forged-call", "forged\rCSeq: 2 INVITE")) << QByteArray();
        // A continuation line right after the request line has no header to join.
        QTest::newRow("fold before any header")
            << ("INVITE sip:600@127.0.0.1 SIP/2.0\r\n folded\r\n" + kNormalHeaders + "\r\n") << QByteArray();
        QTest::newRow("request line of another version")
            << invite(kNormalHeaders).replace("SIP/2.0\r\n", "SIP/3.0\r\n") << QByteArray();
        QTest::newRow("unclosed address in the To")
            << invite(QByteArray(kNormalHeaders).replace("To: " + kTo, "To: <sip:600@127.0.0.1")) << QByteArray();
        // Eleven binary bytes that do not form a SIP request line.
        QTest::newRow("junk") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // No amplification: a bare request smaller than its answer gets none;
        // the same with a body to make up the difference gets one.
        const QByteArray bare =
            "OPTIONS sip:a SIP/2.0\r\nv:SIP/2.0/UDP h\r\nf:<sip:b>\r\nt:<sip:a>\r\ni:c\r\nCSeq:1 OPTIONS\r\n\r\n";
        const QByteArray bareReply = reply({"SIP/2.0/UDP h"}, "<sip:b>", "<sip:a>;tag=t0", "c", "1 OPTIONS");
        QTest::newRow("answer would be larger than the request") << bare << QByteArray();
        // Pads the request with 'x' bytes to exactly the reply's size, the boundary that the size
        // check below still accepts.
        QTest::newRow("as large as its answer") << bare + QByteArray(bareReply.size() - bare.size(), 'x') << bareReply;
        // The body alone is ForbiddenReply::MaxRequest bytes, so with the headers the request is
        // larger than that.
        QTest::newRow("oversized") << invite(kNormalHeaders, QByteArray(ForbiddenReply::MaxRequest, 'x'))
                                   << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        const std::optional<QByteArray> got = ForbiddenReply::build(request, "t0");
        if (expected.isEmpty()) {
            QVERIFY2(!got, got ? got->constData() : "");
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, expected);
        // No reply may be larger than the request that caused it.
        QVERIFY(got->size() <= request.size());
    }
};

QTEST_GUILESS_MAIN(TestForbiddenReply)
#include "tst_forbiddenreply.moc"
