// The guard in front of the engine's SIP socket, on sockets of this process on
// 127.0.0.1: a plain UDP socket stands in for the engine's, and reads the way
// the engine does (one datagram each time it runs).
#include "core/rtc/linphone/SipSocketGuard.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

// The engine's socket with its guard, the account's server and a stranger, all
// on 127.0.0.1.
struct Sockets {
    QUdpSocket engine, server, stranger;
    SipSocketGuard guard;
    bool start()
    {
        // Fails if any bind fails or the guard cannot attach to the engine socket's port.
        if (!engine.bind(QHostAddress::LocalHost, 0) || !server.bind(QHostAddress::LocalHost, 0)
            || !stranger.bind(QHostAddress::LocalHost, 0) || !guard.attach(engine.localPort()))
            return false;
        // Only the server's address and port are allowed, so the stranger is refused despite
        // sharing the address.
        guard.allow({QHostAddress::LocalHost, server.localPort()});
        return true;
    }
};

}  // namespace

class TestSipSocketGuard : public QObject {
    Q_OBJECT
private slots:
    void onlyTheServersDatagramsReachTheReader_data()
    {
        QTest::addColumn<QString>("senders");  // in order: s the server, x a stranger on the same address
        QTest::addColumn<QString>("read");     // what the reader gets, in order
        QTest::addColumn<int>("refused");
        QTest::newRow("server only") << "ss" << "ss" << 0;
        // Row mixed sends x0 s1 x2 x3 s4 x5: the reader gets s twice and the four stranger
        // datagrams are counted as refused.
        QTest::newRow("stranger only") << "xxx" << "" << 3;
        QTest::newRow("mixed") << "xsxxsx" << "ss" << 4;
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
        QVERIFY(guard.filtering());
        QSignalSpy woken(&guard, &SipSocketGuard::readable);

        for (int i = 0; i < senders.size(); ++i) {
            QUdpSocket& from = senders.at(i) == QLatin1Char('s') ? server : stranger;
            // Each payload is the sender's letter followed by the send index, so the first byte
            // read tells who sent it.
            from.writeDatagram(senders.at(i).toLatin1() + QByteArray::number(i), QHostAddress::LocalHost,
                               engine.localPort());
        }
        // Waits until the guard signals that the engine socket has something to read before
        // draining it.
        QTRY_VERIFY(woken.count() > 0);

        QString got;
        // Each Allowed head is read exactly once, one datagram per pass; stranger datagrams ahead
        // of it must already have been removed and counted by clearHead().
        while (guard.clearHead() == SipSocketGuard::Head::Allowed) {
            QByteArray d(static_cast<int>(engine.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress fromAddress;
            quint16 fromPort = 0;
            engine.readDatagram(d.data(), d.size(), &fromAddress, &fromPort);
            QCOMPARE(fromPort, server.localPort());
            got += QLatin1Char(d.at(0));
        }
        QCOMPARE(got, read);
        QCOMPARE(guard.refused(), static_cast<quint64>(refused));
        // Nothing may be left queued: every stranger datagram was removed rather than merely
        // skipped.
        QVERIFY(!engine.hasPendingDatagrams());
    }

    void strangersRequestsAreDeclinedAtABoundedRate_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("declined");
        const QByteArray headers = "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                                   "From: <sip:700@127.0.0.1>;tag=a\r\nTo: <sip:600@127.0.0.1>\r\n"
                                   "Call-ID: c1@127.0.0.1\r\nCSeq: 1 %1\r\nContact: <sip:700@127.0.0.1:5080>\r\n"
                                   "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        const auto request = [&](const char* method) {
            // Builds a request line for the method and puts the same method into the CSeq header
            // in place of %1.
            return QByteArray(method) + " sip:600@127.0.0.1 SIP/2.0\r\n" + QByteArray(headers).replace("%1", method);
        };
        QTest::newRow("INVITE") << request("INVITE") << true;
        QTest::newRow("ACK") << request("ACK") << false;
        // A response and junk must be refused without any answer; only the INVITE row expects 403
        // replies.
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
        // Sends five times the decline burst, so the rate limit must cut answers off well before
        // every request is answered.
        constexpr int sent = 5 * SipSocketGuard::DeclineBurst;
        for (int i = 0; i < sent; ++i)
            QCOMPARE(stranger.writeDatagram(datagram, QHostAddress::LocalHost, engine.localPort()), datagram.size());
        // Queued behind the stranger's datagrams, the server's datagram must still get through and
        // be the only one read.
        server.writeDatagram("from the server", QHostAddress::LocalHost, engine.localPort());
        QTRY_VERIFY(engine.hasPendingDatagrams());
        // Drains until all stranger datagrams are refused, failing if that takes 5 s or more; the
        // elapsed time bounds how many answers the rate allows.
        while (guard.refused() < static_cast<quint64>(sent)) {
            QVERIFY(clock.elapsed() < 5000);
            if (guard.clearHead() == SipSocketGuard::Head::Allowed) {
                QByteArray d(static_cast<int>(engine.pendingDatagramSize()), Qt::Uninitialized);
                engine.readDatagram(d.data(), d.size());
                QCOMPARE(d, QByteArray("from the server"));
            }
        }
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;

        // Every answer went to the stranger's own port, from the engine's.
        int answers = 0;
        // Lets the guard's answers arrive at the stranger before they are counted.
        QTest::qWait(100);
        while (stranger.hasPendingDatagrams()) {
            QByteArray d(static_cast<int>(stranger.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress from;
            quint16 fromPort = 0;
            stranger.readDatagram(d.data(), d.size(), &from, &fromPort);
            QCOMPARE(fromPort, engine.localPort());
            // Each answer is a 403 that repeats the request's Call-ID and is no larger than the
            // request it answers.
            QVERIFY2(d.startsWith("SIP/2.0 403 Forbidden\r\n"), d.constData());
            QVERIFY(d.contains("\r\nCall-ID: c1@127.0.0.1\r\n"));
            QVERIFY(d.size() <= datagram.size());
            ++answers;
        }
        // Every declined request produced exactly one answer datagram, and no answer was sent
        // without being counted.
        QCOMPARE(static_cast<quint64>(answers), guard.declined());
        if (!declined) {
            QCOMPARE(answers, 0);
            return;
        }
        QVERIFY(answers >= SipSocketGuard::DeclineBurst);
        // The cap is the burst, one more, and the rate times the run time; a 0.5 s run allows
        // DeclineBurst + 1 + half of DeclinesPerSecond answers.
        QVERIFY2(answers <= SipSocketGuard::DeclineBurst + 1 + static_cast<int>(seconds * SipSocketGuard::DeclinesPerSecond),
                 qPrintable(QStringLiteral("%1 answers in %2 s").arg(answers).arg(seconds)));
    }

    void withoutAServerNothingIsDropped()
    {
        QUdpSocket engine, anyone;
        QVERIFY(engine.bind(QHostAddress::LocalHost, 0));
        SipSocketGuard guard;
        QVERIFY(guard.attach(engine.localPort()));
        // With no allowed server set the guard does not filter, so any sender's datagram stays
        // queued for the reader and nothing is refused.
        QVERIFY(!guard.filtering());
        anyone.writeDatagram("hello", QHostAddress::LocalHost, engine.localPort());
        QTRY_VERIFY(engine.hasPendingDatagrams());
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Allowed);
        QVERIFY(engine.hasPendingDatagrams());
        QCOMPARE(guard.refused(), 0u);
        // The 16-byte buffer is large enough for the whole five-byte datagram, so one read leaves
        // the queue empty.
        QByteArray d(16, Qt::Uninitialized);
        engine.readDatagram(d.data(), d.size());
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Empty);
    }

    void attachesOnlyToAUdpSocketOnThatPort()
    {
        QUdpSocket engine;
        QVERIFY(engine.bind(QHostAddress::LocalHost, 0));
        const quint16 port = engine.localPort();
        SipSocketGuard guard;
        QVERIFY(guard.attach(port));
        QVERIFY(guard.receiveBuffer() > 0);
        // After the engine socket closes, no UDP socket is left on that port, so attaching again
        // must fail and leave the guard detached.
        engine.close();
        QVERIFY(!guard.attach(port));
        QVERIFY(!guard.attached());
        // A detached guard reports an empty head instead of touching any socket.
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Empty);
    }
};

QTEST_GUILESS_MAIN(TestSipSocketGuard)
#include "tst_sipsocketguard.moc"
