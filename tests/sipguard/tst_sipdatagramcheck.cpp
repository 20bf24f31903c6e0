// Which datagrams the SIP socket's guard hands to the engine's parser: whole,
// well-formed messages only.
#include "sipguard/SipDatagramCheck.h"

#include <QTest>

namespace {

const QByteArray kBody = "v=0\r\n";
const QByteArray kRequest = "INVITE sip:1001@127.0.0.1:5062 SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                            "Max-Forwards: 69\r\n"
                            "From: <sip:2002@127.0.0.1>;tag=a\r\n"
                            "To: <sip:1001@127.0.0.1>\r\n"
                            "Call-ID: c1@lab\r\n"
                            "CSeq: 1 INVITE\r\n"
                            "Content-Length: 5\r\n\r\n"
                          + kBody;
const QByteArray kResponse = "SIP/2.0 180 Ringing\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK2\r\n"
                             "From: <sip:1001@127.0.0.1>;tag=b\r\n"
                             "To: <sip:2002@127.0.0.1>;tag=c\r\n"
                             "Call-ID: c2@lab\r\n"
                             "CSeq: 20 INVITE\r\n"
                             "Content-Length: 0\r\n\r\n";

QByteArray edited(QByteArray message, const QByteArray& from, const QByteArray& to)
{
    return message.replace(from, to);
}

}  // namespace

Q_DECLARE_METATYPE(SipDatagramCheck::Kind)

class TestSipDatagramCheck : public QObject {
    Q_OBJECT
private slots:
    void inspect_data()
    {
        using K = SipDatagramCheck::Kind;
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<K>("kind");
        QTest::addColumn<QByteArray>("method");

        QTest::newRow("request") << kRequest << K::Request << QByteArray("INVITE");
        QTest::newRow("response") << kResponse << K::Response << QByteArray("INVITE");
        QTest::newRow("compact names") << edited(
            edited(edited(edited(edited(kRequest, "Via:", "v:"), "From:", "f:"), "To:", "t:"), "Call-ID:", "i:"),
            "Content-Length:", "l:") << K::Request
                                       << QByteArray("INVITE");
        QTest::newRow("no Content-Length, no body")
            << edited(kResponse, "Content-Length: 0\r\n", "") << K::Response << QByteArray("INVITE");
        QTest::newRow("UTF-8 display name")
            << edited(kRequest, "From: <sip", "From: \"J\xc3\xbcrgen \xe2\x82\xac\" <sip") << K::Request
            << QByteArray("INVITE");
        QTest::newRow("Expires in seconds")
            << edited(kRequest, "CSeq:", "Expires: 3600\r\nCSeq:") << K::Request << QByteArray("INVITE");

        const auto bad = [](const char* name, const QByteArray& d) {
            QTest::newRow(name) << d << SipDatagramCheck::Kind::Malformed << QByteArray();
        };
        bad("empty", "");
        bad("bare status line", "SIP/2.0 200 OK\r\n");
        bad("bare status line, blank line", "SIP/2.0 200 OK\r\n\r\n");
        bad("bare request line", "INVITE\r\n\r\n");
        bad("no blank line", kRequest.left(kRequest.indexOf("\r\n\r\n") + 2));
        bad("bare LF line ends", QByteArray(kRequest).replace("\r\n", "\n"));
        bad("NUL in a header", edited(kRequest, "c1@lab", QByteArray("c1\0@lab", 7)));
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
        bad("Max-Forwards over 255", edited(kRequest, "Max-Forwards: 69", "Max-Forwards: 256"));
        bad("two From", edited(kRequest, "To:", "From: <sip:x@y>\r\nTo:"));
        bad("two Call-ID, one compact", edited(kRequest, "CSeq:", "i: other\r\nCSeq:"));
        bad("CSeq of another method", edited(kRequest, "CSeq: 1 INVITE", "CSeq: 1 BYE"));
        bad("CSeq over 32 bits", edited(kResponse, "CSeq: 20", "CSeq: 4294967296"));
        bad("CSeq without method", edited(kResponse, "CSeq: 20 INVITE", "CSeq: 20"));
        bad("Expires not a number", edited(kRequest, "CSeq:", "Expires: soon\r\nCSeq:"));
        bad("Expires too large", edited(kRequest, "CSeq:", "Expires: 99999999999\r\nCSeq:"));
        bad("status 700", edited(kResponse, "SIP/2.0 180", "SIP/2.0 700"));
        bad("status of two digits", edited(kResponse, "SIP/2.0 180", "SIP/2.0 18"));
        bad("request URI without scheme", edited(kRequest, "INVITE sip:1001@127.0.0.1:5062", "INVITE 1001"));
        bad("method not a token", edited(kRequest, "INVITE sip", "INV<TE sip"));
        bad("another protocol version", edited(kRequest, " SIP/2.0\r\nVia", " SIP/3.0\r\nVia"));
        // Valid SIP, but the stack's reader crashes on a folded Via before a body.
        bad("folded Via", edited(kRequest, "branch=z9hG4bK1\r\n", "branch=z9hG4bK1\r\n\t;rport\r\n"));
        bad("folded To", edited(kRequest, "To: <sip", "To:\r\n <sip"));
        bad("fold before any header", edited(kRequest, "SIP/2.0\r\nVia", "SIP/2.0\r\n folded\r\nVia"));
        bad("byte that is not UTF-8 in a header", edited(kRequest, "c1@lab", "c1\xfa@lab"));
        bad("UTF-8 sequence cut short", edited(kRequest, "From: <sip", "From: \"J\xc3\" <sip"));
        bad("overlong UTF-8", edited(kRequest, "From: <sip", "From: \"\xc0\xaf\" <sip"));
        bad("To without a URI scheme", edited(kResponse, "To: <sip:", "To: <sContent-Typeip:"));
        bad("From with an open angle bracket",
            edited(kRequest, "From: <sip:2002@127.0.0.1>", "From: <sip:2002@127.0.0.1"));
        bad("header without a colon", edited(kRequest, "CSeq:", "Nonsense\r\nCSeq:"));
    }
    void inspect()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(SipDatagramCheck::Kind, kind);
        QFETCH(QByteArray, method);
        const SipDatagramCheck::Verdict v = SipDatagramCheck::inspect(datagram);
        QCOMPARE(v.kind, kind);
        if (kind != SipDatagramCheck::Kind::Malformed)
            QCOMPARE(v.method, method);
    }

    void served_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("served");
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

QTEST_GUILESS_MAIN(TestSipDatagramCheck)
#include "tst_sipdatagramcheck.moc"
