// The guard in front of the engine's SIP socket, on sockets of this process on
// 127.0.0.1: a plain UDP socket stands in for the engine's, and reads the way
// the engine does (one datagram each time it runs).
#include "sipguard/SipSocketGuard.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

// The engine's socket with its guard, the account's server and a stranger, all
// on 127.0.0.1.
struct Sockets {
    // The guard watches the engine socket. server is the one peer the guard allows, and stranger
    // shares its address, differing only by port.
    QUdpSocket engine, server, stranger;
    SipSocketGuard guard;
    bool start()
    {
        // Port 0 lets each bind pick a free port. The engine must be bound before attach, which
        // fails when no UDP socket holds the port.
        if (!engine.bind(QHostAddress::LocalHost, 0) || !server.bind(QHostAddress::LocalHost, 0)
            || !stranger.bind(QHostAddress::LocalHost, 0) || !guard.attach(engine.localPort()))
            return false;
        guard.allow({QHostAddress::LocalHost, server.localPort()});
        return true;
    }
};

// A well-formed request, told apart by its Call-ID.
QByteArray request(const QByteArray& method, const QByteArray& callId, const QByteArray& body = {})
{
    // callId goes into both the Via branch and the Call-ID, so answers can be matched by
    // "branch=z9hG4bK" plus the Call-ID. Content-Length is computed from the body, so each message
    // is well formed.
    return method + " sip:600@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK" + callId
         + "\r\nMax-Forwards: 70\r\nFrom: <sip:700@127.0.0.1>;tag=a\r\nTo: <sip:600@127.0.0.1>\r\nCall-ID: " + callId
         + "\r\nCSeq: 1 " + method + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray callIdOf(const QByteArray& datagram)
{
    // The full name is searched first, then the compact one. The leading CRLF anchors each match
    // to the start of a header line.
    for (const QByteArray& name : {QByteArray("\r\nCall-ID: "), QByteArray("\r\ni: ")}) {
        const qsizetype at = datagram.indexOf(name);
        // Takes the value up to the CRLF that ends its line. When neither name is found the result
        // is empty.
        if (at >= 0)
            return datagram.mid(at + name.size(), datagram.indexOf("\r\n", at + name.size()) - at - name.size());
    }
    return {};
}

// Reads what the guard lets through, as the engine would: the Call-IDs in order.
QByteArray readThrough(SipSocketGuard& guard, QUdpSocket& engine)
{
    QByteArray got;
    // Each Allowed means a datagram the guard let through is next in the engine's queue, so
    // exactly one read follows. The loop stops on any other head.
    while (guard.clearHead() == SipSocketGuard::Head::Allowed) {
        // pendingDatagramSize sizes the buffer so the whole datagram is read at once, and the
        // buffer needs no zeroing because readDatagram fills it.
        QByteArray d(static_cast<int>(engine.pendingDatagramSize()), Qt::Uninitialized);
        engine.readDatagram(d.data(), d.size());
        // Call-IDs are appended back to back, so one message let through yields just its Call-ID,
        // such as "ok".
        got += callIdOf(d);
    }
    return got;
}

// A datagram as it arrived, and the port it came from.
struct Received {
    QByteArray data;
    // Filled in by readDatagram with the sender's port.
    quint16 fromPort = 0;
};

// Takes what has arrived at the socket so far.
void receive(QUdpSocket& socket, QList<Received>& into)
{
    // Reads only what is queued now. Later arrivals need another call, which is why it runs inside
    // QTRY_COMPARE.
    while (socket.hasPendingDatagrams()) {
        Received r;
        r.data.resize(static_cast<int>(socket.pendingDatagramSize()));
        socket.readDatagram(r.data.data(), r.data.size(), nullptr, &r.fromPort);
        into.append(r);
    }
}

}  // namespace

class TestSipSocketGuard : public QObject {
    Q_OBJECT
private slots:
    void onlyTheServersDatagramsReachTheReader_data()
    {
        QTest::addColumn<QString>("senders");  // in order: s the server, x a stranger on the same address
        QTest::addColumn<QString>("read");     // what the reader gets, in order
        QTest::addColumn<int>("refused");
        QTest::newRow("server only") << "ss"
                                     << "ss" << 0;
        QTest::newRow("stranger only") << "xxx"
                                       << "" << 3;
        // "xsxxsx": the four x datagrams are refused and the two s datagrams are read, in order.
        QTest::newRow("mixed") << "xsxxsx"
                               << "ss" << 4;
    }
    void onlyTheServersDatagramsReachTheReader()
    {
        QFETCH(QString, senders);
        QFETCH(QString, read);
        QFETCH(int, refused);
        Sockets s;
        QVERIFY(s.start());
        QUdpSocket &engine = s.engine, &server = s.server, &stranger = s.stranger;
        SipSocketGuard& guard = s.guard;
        // With a server allowed the guard filters by sender, unlike in
        // withoutAServerNoWellFormedMessageIsDropped.
        QVERIFY(guard.filtering());
        // The spy lets the test wait until the guard has signalled that datagrams are waiting.
        QSignalSpy woken(&guard, &SipSocketGuard::readable);

        for (int i = 0; i < senders.size(); ++i) {
            QUdpSocket& from = senders.at(i) == QLatin1Char('s') ? server : stranger;
            // The Call-ID is the sender's letter followed by its index, such as "x0" or "s1", so
            // its first character tells who sent each datagram that gets through.
            from.writeDatagram(request("OPTIONS", senders.at(i).toLatin1() + QByteArray::number(i)),
                               QHostAddress::LocalHost, engine.localPort());
        }
        QTRY_VERIFY(woken.count() > 0);

        QString got;
        while (guard.clearHead() == SipSocketGuard::Head::Allowed) {
            QByteArray d(static_cast<int>(engine.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress fromAddress;
            quint16 fromPort = 0;
            engine.readDatagram(d.data(), d.size(), &fromAddress, &fromPort);
            // Every datagram the engine reads came from the server's port.
            QCOMPARE(fromPort, server.localPort());
            got += QLatin1Char(callIdOf(d).at(0));
        }
        QCOMPARE(got, read);
        QCOMPARE(guard.refused(), static_cast<quint64>(refused));
        // Nothing is left for the engine: the refused datagrams were taken off its queue, not
        // merely skipped.
        QVERIFY(!engine.hasPendingDatagrams());
    }

    void strangersRequestsAreDeclinedAtABoundedRate_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("declined");
        // Headers shared by every row. %1 becomes the method in CSeq, and the lambda puts the same
        // method on the request line.
        const QByteArray headers = "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                                   "From: <sip:700@127.0.0.1>;tag=a\r\nTo: <sip:600@127.0.0.1>\r\n"
                                   "Call-ID: c1@127.0.0.1\r\nCSeq: 1 %1\r\nContact: <sip:700@127.0.0.1:5080>\r\n"
                                   "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        const auto request = [&](const char* method) {
            return QByteArray(method) + " sip:600@127.0.0.1 SIP/2.0\r\n" + QByteArray(headers).replace("%1", method);
        };
        // Only the stranger's INVITE is declined with an answer. ACK, a response and junk are
        // dropped with no reply.
        QTest::newRow("INVITE") << request("INVITE") << true;
        QTest::newRow("ACK") << request("ACK") << false;
        QTest::newRow("a response") << "SIP/2.0 200 OK\r\n" + QByteArray(headers).replace("%1", "INVITE") << false;
        QTest::newRow("junk") << QByteArray(600, '\xff') << false;
    }
    void strangersRequestsAreDeclinedAtABoundedRate()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, declined);
        Sockets s;
        QVERIFY(s.start());
        QUdpSocket &engine = s.engine, &server = s.server, &stranger = s.stranger;
        SipSocketGuard& guard = s.guard;

        QElapsedTimer clock;
        clock.start();
        // Five times the burst, so the rate limit must cut in.
        constexpr int sent = 5 * SipSocketGuard::DeclineBurst;
        for (int i = 0; i < sent; ++i)
            QCOMPARE(stranger.writeDatagram(datagram, QHostAddress::LocalHost, engine.localPort()), datagram.size());
        // The server's OPTIONS, queued behind the flood, must still get through.
        server.writeDatagram(request("OPTIONS", "server"), QHostAddress::LocalHost, engine.localPort());
        QTRY_VERIFY(engine.hasPendingDatagrams());
        // Loops until every stranger datagram is refused, failing after 5 s. Any datagram let
        // through along the way must be the server's.
        while (guard.refused() < static_cast<quint64>(sent)) {
            QVERIFY(clock.elapsed() < 5000);
            if (guard.clearHead() == SipSocketGuard::Head::Allowed) {
                QByteArray d(static_cast<int>(engine.pendingDatagramSize()), Qt::Uninitialized);
                engine.readDatagram(d.data(), d.size());
                QCOMPARE(callIdOf(d), QByteArray("server"));
            }
        }
        // The time the flood took bounds how many declines the rate allows.
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;

        // Every answer the guard sent arrives, at the stranger's own port, from the engine's.
        QList<Received> received;
        // The comma operator runs receive on every retry and then compares the number collected
        // with declined(), until every answer the guard counted has arrived.
        QTRY_COMPARE((receive(stranger, received), static_cast<quint64>(received.size())), guard.declined());
        const int answers = static_cast<int>(received.size());
        for (const Received& r : std::as_const(received)) {
            QCOMPARE(r.fromPort, engine.localPort());
            // Each answer is a 403 Forbidden that echoes the request's Call-ID.
            QVERIFY2(r.data.startsWith("SIP/2.0 403 Forbidden\r\n"), r.data.constData());
            QVERIFY(r.data.contains("\r\nCall-ID: c1@127.0.0.1\r\n"));
            // No answer is larger than the datagram it answers.
            QVERIFY(r.data.size() <= datagram.size());
        }
        if (!declined) {
            QCOMPARE(answers, 0);
            return;
        }
        // At least a full burst is answered. At most the burst plus one plus the rate times the
        // elapsed time is allowed: at 10 per second over 0.5 s, that would be the burst plus 6.
        QVERIFY(answers >= SipSocketGuard::DeclineBurst);
        QVERIFY2(answers <= SipSocketGuard::DeclineBurst + 1
                                + static_cast<int>(seconds * SipSocketGuard::DeclinesPerSecond),
                 qPrintable(QStringLiteral("%1 answers in %2 s").arg(answers).arg(seconds)));
    }

    void withoutAServerNoWellFormedMessageIsDropped()
    {
        QUdpSocket engine, anyone;
        QVERIFY(engine.bind(QHostAddress::LocalHost, 0));
        SipSocketGuard guard;
        QVERIFY(guard.attach(engine.localPort()));
        // With no server allowed, the guard does not filter by sender.
        QVERIFY(!guard.filtering());
        // "hello" is malformed and dropped, while the INVITE after it passes from an unknown
        // sender.
        anyone.writeDatagram("hello", QHostAddress::LocalHost, engine.localPort());
        anyone.writeDatagram(request("INVITE", "anyone"), QHostAddress::LocalHost, engine.localPort());
        // The request comes after the junk: once it is through, both were read.
        QByteArray got;
        // Results accumulate across retries, because each readThrough call returns only what has
        // arrived so far.
        QTRY_COMPARE((got += readThrough(guard, engine)), QByteArray("anyone"));
        QCOMPARE(guard.refused(), 0u);
        // Without filtering nothing is refused, and the one junk datagram counts as malformed.
        QCOMPARE(guard.malformed(), 1u);
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Empty);
    }

    // The engine's reader glues what it could not finish to the next datagram:
    // from the server too, only whole, well-formed messages get through.
    void serversDatagramsReachTheEngineOnlyWellFormed_data()
    {
        QTest::addColumn<QByteArrayList>("datagrams");
        QTest::addColumn<QByteArray>("read");  // Call-IDs of what got through
        // A whole INVITE with a five-byte body. Every row ends with it.
        const QByteArray ok = request("INVITE", "ok", "v=0\r\n");
        QTest::newRow("a whole request") << QByteArrayList{ok} << QByteArray("ok");
        // Each earlier datagram in a row is malformed and dropped, so it is never handed on to be
        // joined with the next one.
        QTest::newRow("a bare status line, then a bare request line")
            << QByteArrayList{"SIP/2.0 200 OK\r\n", "INVITE\r\n", ok} << QByteArray("ok");
        QTest::newRow("the same with blank lines")
            << QByteArrayList{"SIP/2.0 200 OK\r\n\r\n", "INVITE\r\n\r\n", ok} << QByteArray("ok");
        QTest::newRow("head without its end")
            << QByteArrayList{ok.left(ok.indexOf("\r\n\r\n") + 2), ok} << QByteArray("ok");
        // "more" adds 4 bytes beyond the declared 5.
        QTest::newRow("body longer than said")
            << QByteArrayList{request("INVITE", "x", "v=0\r\n") + "more", ok} << QByteArray("ok");
        // Chopping 2 leaves 3 of the 5 declared body bytes.
        QByteArray shortBody = request("INVITE", "y", "v=0\r\n");
        shortBody.chop(2);
        QTest::newRow("body shorter than said") << QByteArrayList{shortBody, ok} << QByteArray("ok");
        QTest::newRow("no Call-ID") << QByteArrayList{QByteArray(ok).replace("Call-ID: ok\r\n", ""), ok}
                                    << QByteArray("ok");
        // A single datagram using compact names, which passes as it is.
        QTest::newRow("compact names") << QByteArrayList{QByteArray(ok)
                                                             .replace("Call-ID:", "i:")
                                                             .replace("Via:", "v:")
                                                             .replace("From:", "f:")
                                                             .replace("To:", "t:")
                                                             .replace("Content-Length:", "l:")}
                                       << QByteArray("ok");
        // Swapping the start line turns ok into a 180 response with the same headers and the
        // Call-ID ok.
        QTest::newRow("a response") << QByteArrayList{"SIP/2.0 180 Ringing" + ok.mid(ok.indexOf("\r\n"))}
                                    << QByteArray("ok");
        QTest::newRow("junk") << QByteArrayList{QByteArray(600, '\xff'), QByteArray("\r\n\r\n"), ok}
                              << QByteArray("ok");
    }
    void serversDatagramsReachTheEngineOnlyWellFormed()
    {
        QFETCH(QByteArrayList, datagrams);
        QFETCH(QByteArray, read);
        Sockets s;
        QVERIFY(s.start());
        for (const QByteArray& d : datagrams)
            s.server.writeDatagram(d, QHostAddress::LocalHost, s.engine.localPort());
        // Every row ends with a whole request: once it is through, all were read.
        QByteArray got;
        QTRY_COMPARE((got += readThrough(s.guard, s.engine)), read);
        // Every datagram but the last counts as malformed, so the one-datagram rows expect zero.
        QCOMPARE(s.guard.malformed(), static_cast<quint64>(datagrams.size() - 1));
        QVERIFY(!s.server.hasPendingDatagrams());  // nothing answered
    }

    // Requests for what the phone does not serve are answered here and never
    // reach the engine; those it serves pass.
    void serversRequestsForWhatThePhoneDoesNotServeAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("served");
        for (const char* m : {"MESSAGE", "SUBSCRIBE", "NOTIFY", "REFER", "PUBLISH", "FOO"})
            QTest::newRow(m) << QByteArray(m) << false;
        for (const char* m : {"INVITE", "ACK", "BYE", "CANCEL", "OPTIONS", "INFO", "UPDATE"})
            QTest::newRow(m) << QByteArray(m) << true;
    }
    void serversRequestsForWhatThePhoneDoesNotServeAreAnswered()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, served);
        Sockets s;
        QVERIFY(s.start());
        s.server.writeDatagram(request(method, "c1", "hello, phone"), QHostAddress::LocalHost, s.engine.localPort());
        QTRY_VERIFY(s.engine.hasPendingDatagrams());
        // A served request reaches the reader as c1, and an unserved one never does.
        QCOMPARE(readThrough(s.guard, s.engine), served ? QByteArray("c1") : QByteArray());
        // unserved counts the requests answered here.
        QCOMPARE(s.guard.unserved(), served ? 0u : 1u);
        if (served)
            return;
        QTRY_VERIFY(s.server.hasPendingDatagrams());
        QByteArray d(static_cast<int>(s.server.pendingDatagramSize()), Qt::Uninitialized);
        s.server.readDatagram(d.data(), d.size());
        // The 405 copies the request's Via, branch included, so the server can match it to its
        // request.
        QVERIFY2(d.startsWith("SIP/2.0 405 Method Not Allowed\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKc1\r\n"),
                 d.constData());
        // CSeq is copied with its method, and Allow lists the methods the phone serves.
        QVERIFY2(d.contains("\r\nCSeq: 1 " + method + "\r\nAllow: INVITE, ACK, CANCEL, BYE, OPTIONS"), d.constData());
        // Nothing from the allowed server is counted as refused.
        QCOMPARE(s.guard.refused(), 0u);
    }

    // The server's requests the engine must not see are answered here, and the
    // ACK of such an answer stops here too. The phone is user 600.
    void serversRequestsRefusedHereAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QByteArray>("answer");  // its status line; empty: handed to the engine
        QTest::addColumn<QByteArray>("header");  // a header line the answer must have
        const QByteArray invite = request("INVITE", "c1", "v=0\r\n");
        // Shadows the file-level helper and edits a copy of this INVITE.
        const auto edited = [&](const QByteArray& from, const QByteArray& to) {
            return QByteArray(invite).replace(from, to);
        };
        QTest::newRow("for this phone") << invite << QByteArray() << QByteArray();
        // A folded From with a display name still passes.
        QTest::newRow("for this phone, folded")
            << edited("From: <", "From:\r\n \"Folded\"\r\n\t<") << QByteArray() << QByteArray();
        // An over-long display name gets 400. Replaces gets 403, and Replaces with Require gets
        // 420 with Unsupported: replaces.
        QTest::newRow("display name of 1,500 characters") << edited("From: <", "From: " + QByteArray(1500, 'a') + " <")
                                                          << QByteArray("SIP/2.0 400 Bad Request") << QByteArray();
        QTest::newRow("Replaces") << edited("CSeq:", "Replaces: c0;to-tag=a;from-tag=b\r\nCSeq:")
                                  << QByteArray("SIP/2.0 403 Forbidden") << QByteArray();
        QTest::newRow("Replaces required")
            << edited("CSeq:", "Require: replaces\r\nReplaces: c0;to-tag=a;from-tag=b\r\nCSeq:")
            << QByteArray("SIP/2.0 420 Bad Extension") << QByteArray("Unsupported: replaces\r\n");
        // Because of acceptRequestsFor("600"), a request URI naming another user or another host
        // gets 404.
        QTest::newRow("another account") << edited("INVITE sip:600@", "INVITE sip:601@")
                                         << QByteArray("SIP/2.0 404 Not Found") << QByteArray();
        QTest::newRow("another host") << edited("INVITE sip:600@127.0.0.1", "INVITE sip:600@203.0.113.9")
                                      << QByteArray("SIP/2.0 404 Not Found") << QByteArray();
        // An ACK for another account gets no answer and is not handed on. "dropped" in the header
        // column marks this case.
        QTest::newRow("ACK for another account")
            << request("ACK", "c1").replace("ACK sip:600@", "ACK sip:601@") << QByteArray("") << QByteArray("dropped");
    }
    void serversRequestsRefusedHereAreAnswered()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, header);
        Sockets s;
        QVERIFY(s.start());
        s.guard.acceptRequestsFor("600");
        s.server.writeDatagram(datagram, QHostAddress::LocalHost, s.engine.localPort());
        QTRY_VERIFY(s.engine.hasPendingDatagrams());
        const bool dropped = header == "dropped";
        // Only rows that expect no answer and are not dropped reach the reader.
        QCOMPARE(readThrough(s.guard, s.engine), answer.isEmpty() && !dropped ? QByteArray("c1") : QByteArray());
        if (answer.isEmpty()) {
            // A fixed wait is needed to show that no answer arrives, since QTRY only waits for a
            // condition to become true.
            QTest::qWait(50);
            QVERIFY(!s.server.hasPendingDatagrams());
            return;
        }
        QTRY_VERIFY(s.server.hasPendingDatagrams());
        QByteArray d(static_cast<int>(s.server.pendingDatagramSize()), Qt::Uninitialized);
        s.server.readDatagram(d.data(), d.size());
        QVERIFY2(d.startsWith(answer + "\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKc1\r\n"), d.constData());
        QVERIFY2(d.contains("\r\n" + header), d.constData());
        // refusedRequests counts the one request answered here.
        QCOMPARE(s.guard.refusedRequests(), 1u);

        // The server's ACK for that answer (its To tag) never reaches the engine.
        const qsizetype tagAt = d.indexOf(";tag=", d.indexOf("\r\nTo:")) + 5;
        const QByteArray tag = d.mid(tagAt, d.indexOf("\r\n", tagAt) - tagAt);
        // An ACK for the refused request, with the same Call-ID c1 and a To header carrying that
        // tag.
        QByteArray ack = request("ACK", "c1").replace("To: <sip:600@127.0.0.1>", "To: <sip:600@127.0.0.1>;tag=" + tag);
        s.server.writeDatagram(ack, QHostAddress::LocalHost, s.engine.localPort());
        // The OPTIONS sent after the ACK shows that reading went on past it.
        s.server.writeDatagram(request("OPTIONS", "after"), QHostAddress::LocalHost, s.engine.localPort());
        QTRY_VERIFY(s.engine.hasPendingDatagrams());
        QTest::qWait(50);
        // Only "after" comes through, because the ACK for the guard's answer is dropped.
        QCOMPARE(readThrough(s.guard, s.engine), QByteArray("after"));
    }

    // The server's 2xx to the phone's INVITE without a session description is
    // acknowledged before the engine reads it (the engine hangs up at once);
    // nothing else is.
    void bodylessAnswerToTheInviteIsAcknowledgedFirst_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("acknowledged");
        // A 200 to an INVITE with CSeq 21 and no body. Its Contact gives the URI the ACK must go
        // to.
        const QByteArray ok = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKmine;rport=5062\r\n"
                              "Record-Route: <sip:127.0.0.1:5060;lr>\r\nFrom: <sip:600@127.0.0.1>;tag=me\r\n"
                              "To: <sip:700@127.0.0.1>;tag=far\r\nCall-ID: out1\r\nCSeq: 21 INVITE\r\n"
                              "Contact: <sip:700@127.0.0.1:5070>\r\nContent-Length: 0\r\n\r\n";
        // Only the bodyless 2xx to the INVITE is acknowledged. With SDP, as a 180, or as a 200 to
        // a BYE, nothing is sent.
        QTest::newRow("200 without SDP") << ok << true;
        QTest::newRow("200 with SDP") << QByteArray(ok).replace("Content-Length: 0\r\n\r\n",
                                                                "Content-Length: 5\r\n\r\nv=0\r\n")
                                      << false;
        QTest::newRow("180 without SDP") << QByteArray(ok).replace("200 OK", "180 Ringing") << false;
        QTest::newRow("200 to a BYE") << QByteArray(ok).replace("21 INVITE", "22 BYE") << false;
    }
    void bodylessAnswerToTheInviteIsAcknowledgedFirst()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, acknowledged);
        Sockets s;
        QVERIFY(s.start());
        s.server.writeDatagram(answer, QHostAddress::LocalHost, s.engine.localPort());
        QTRY_VERIFY(s.engine.hasPendingDatagrams());
        // Looked at twice before the engine reads it: one ACK all the same.
        QCOMPARE(s.guard.clearHead(), SipSocketGuard::Head::Allowed);
        QCOMPARE(readThrough(s.guard, s.engine), QByteArray("out1"));
        QTest::qWait(50);
        // The guard's ACK goes to the server, which sent the 200.
        QCOMPARE(s.server.hasPendingDatagrams(), acknowledged);
        if (!acknowledged)
            return;
        QByteArray d(static_cast<int>(s.server.pendingDatagramSize()), Qt::Uninitialized);
        s.server.readDatagram(d.data(), d.size());
        // The ACK is addressed to the 200's Contact URI.
        QVERIFY2(d.startsWith("ACK sip:700@127.0.0.1:5070 SIP/2.0\r\n"), d.constData());
        // The ACK keeps the INVITE's sequence number 21, with ACK as the method.
        QVERIFY2(d.contains("\r\nCSeq: 21 ACK\r\n"), d.constData());
        // The second wait shows that no further ACK follows.
        QTest::qWait(50);
        QVERIFY(!s.server.hasPendingDatagrams());
    }

    // What the engine reads from the guarded socket is the unfolded message;
    // another socket's reads are left as they are.
    void engineReadsTheUnfoldedMessage()
    {
        Sockets s;
        QVERIFY(s.start());
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress::LocalHost, 0));
        // The fold also adds a blank before the colon.
        const QByteArray folded = request("INVITE", "c1", "v=0\r\n").replace("From: <", "From :\r\n  <");
        // Replacing the text with itself leaves the request unchanged, so plain is the request as
        // normally written.
        const QByteArray plain = request("INVITE", "c1", "v=0\r\n").replace("From: <", "From: <");
        // Confirms that the folding edit actually changed the request.
        QVERIFY(folded != plain);
        for (QUdpSocket* to : {&s.engine, &other})
            s.server.writeDatagram(folded, QHostAddress::LocalHost, to->localPort());
        QTRY_VERIFY(s.engine.hasPendingDatagrams() && other.hasPendingDatagrams());
        // The engine's datagram must be examined at the head before rewriteRead changes it.
        QCOMPARE(s.guard.clearHead(), SipSocketGuard::Head::Allowed);
        for (QUdpSocket* from : {&s.engine, &other}) {
            QByteArray d(static_cast<int>(from->pendingDatagramSize()), Qt::Uninitialized);
            from->readDatagram(d.data(), d.size());
            // rewriteRead takes the socket descriptor, the buffer and the length read, rewrites
            // the buffer in place and returns the new length. The other socket's read comes back
            // unchanged.
            d.resize(SipSocketGuard::rewriteRead(static_cast<int>(from->socketDescriptor()), d.data(), d.size()));
            QCOMPARE(d, from == &s.engine ? plain : folded);
        }
    }

    void attachesOnlyToAUdpSocketOnThatPort()
    {
        QUdpSocket engine;
        QVERIFY(engine.bind(QHostAddress::LocalHost, 0));
        const quint16 port = engine.localPort();
        SipSocketGuard guard;
        // attach succeeds while a UDP socket holds the port, and the guard then reports a receive
        // buffer size.
        QVERIFY(guard.attach(port));
        QVERIFY(guard.receiveBuffer() > 0);
        // Once the port is released, attach fails and leaves the guard unattached, and clearHead
        // reports Empty.
        engine.close();
        QVERIFY(!guard.attach(port));
        QVERIFY(!guard.attached());
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Empty);
    }
};

// The .moc include is needed because the Q_OBJECT test class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSipSocketGuard)
#include "tst_sipsocketguard.moc"
