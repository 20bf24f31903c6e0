// The ACK the guard sends for a 2xx answer to the phone's INVITE, from the
// answer alone (RFC 3261 13.2.2.4 and 12.2.1.1).
#include "sipguard/AckForAnswer.h"

#include <QTest>

namespace {

const QByteArray kAnswer = "SIP/2.0 200 OK\r\n"
                           "Via: SIP/2.0/UDP 192.0.2.5:5062;branch=z9hG4bK.old;rport=5062;received=198.51.100.2\r\n"
                           "Record-Route: <sip:proxy2.example.net;lr>, <sip:proxy1.example.net;lr;ftag=me>\r\n"
                           "Record-Route: <sip:edge.example.net;lr>\r\n"
                           "From: \"Me\" <sip:600@example.net>;tag=me\r\n"
                           "To: <sip:700@example.net>;tag=far\r\n"
                           "Call-ID: out1@192.0.2.5\r\n"
                           "CSeq: 21 INVITE\r\n"
                           "Contact: <sip:700@203.0.113.4:5070;transport=udp>;expires=60\r\n"
                           "Content-Length: 0\r\n\r\n";

// QByteArray::replace swaps every occurrence, and a missing "from" leaves the answer unchanged, so
// a mistyped row would test the unedited answer.
QByteArray edited(const QByteArray& from, const QByteArray& to)
{
    return QByteArray(kAnswer).replace(from, to);
}

}  // namespace

class TestAckForAnswer : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an answer with the exact ACK expected from it, or with an empty array where
    // build must give none.
    void build_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("ack");  // empty: none
        // Request-URI is the Contact URI without the header's ;expires parameter. The Via keeps
        // the answer's sent-by but not its received or rport values, adding a bare rport and a
        // branch of z9hG4bK plus the passed "new". The Route lines are the Record-Route entries in
        // reverse order, one per line, with the comma-joined pair split. From, To with tag,
        // Call-ID and the CSeq number are copied, with the method changed to ACK, Max-Forwards 70
        // and no body.
        const QByteArray ack = "ACK sip:700@203.0.113.4:5070;transport=udp SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 192.0.2.5:5062;rport;branch=z9hG4bKnew\r\n"
                               "Route: <sip:edge.example.net;lr>\r\n"
                               "Route: <sip:proxy1.example.net;lr;ftag=me>\r\n"
                               "Route: <sip:proxy2.example.net;lr>\r\n"
                               "Max-Forwards: 70\r\n"
                               "From: \"Me\" <sip:600@example.net>;tag=me\r\n"
                               "To: <sip:700@example.net>;tag=far\r\n"
                               "Call-ID: out1@192.0.2.5\r\n"
                               "CSeq: 21 ACK\r\n"
                               "Content-Length: 0\r\n\r\n";
        QTest::newRow("routed") << kAnswer << ack;
        // A Contact folded onto a continuation line and compact m and i names must give the same
        // bytes, so the ACK uses long names whatever the answer used.
        QTest::newRow("folded, compact names") << edited("Contact: <", "m:\r\n <").replace("Call-ID:", "i:") << ack;
        // With no Record-Route the ACK has no Route line at all; the expected value is the full
        // ACK with its three Route lines cut out.
        QTest::newRow("no route")
            << edited("Record-Route: <sip:proxy2.example.net;lr>, <sip:proxy1.example.net;lr;ftag=me>\r\n"
                      "Record-Route: <sip:edge.example.net;lr>\r\n",
                      "")
            << QByteArray(ack).replace("Route: <sip:edge.example.net;lr>\r\nRoute: <sip:proxy1.example.net;lr;ftag=me>"
                                       "\r\nRoute: <sip:proxy2.example.net;lr>\r\n",
                                       "");
        // The answer's body does not carry over: the ACK still has Content-Length 0.
        QTest::newRow("with SDP all the same")
            << edited("Content-Length: 0\r\n\r\n", "Content-Length: 5\r\n\r\nv=0\r\n") << ack;
        // From here on, build is expected to return nothing: for a non-2xx status, a CSeq method
        // other than INVITE, a missing Contact, a To with no tag, or a request.
        QTest::newRow("provisional") << edited("200 OK", "183 Session Progress") << QByteArray();
        QTest::newRow("a failure") << edited("200 OK", "486 Busy Here") << QByteArray();
        QTest::newRow("to a BYE") << edited("21 INVITE", "21 BYE") << QByteArray();
        QTest::newRow("no Contact") << edited("Contact: <sip:700@203.0.113.4:5070;transport=udp>;expires=60\r\n", "")
                                    << QByteArray();
        QTest::newRow("no To tag") << edited(";tag=far", "") << QByteArray();
        QTest::newRow("a request") << QByteArray("INVITE sip:x@y SIP/2.0\r\n\r\n") << QByteArray();
    }
    void build()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, ack);
        // "new" shows up as the Via branch z9hG4bKnew. value_or maps no result to an empty array,
        // so these rows cannot tell no result from an empty ACK.
        QCOMPARE(AckForAnswer::build(answer, "new").value_or(QByteArray()), ack);
    }
};

QTEST_GUILESS_MAIN(TestAckForAnswer)
#include "tst_ackforanswer.moc"
