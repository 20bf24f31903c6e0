// What the phone reads from a STUN server's answer, how it reads the server's
// name, and when a connected call counts as hearing nothing.
#include "rtc/linphone/IncomingAudioWatch.h"
#include "rtc/linphone/NatTraversal.h"

#include <QTest>
#include <QtEndian>

namespace {

// Twelve bytes, the size of the transaction ID that answer() copies into header bytes 8 to 19 and
// that request() expects from byte 8 on; a row passes a different twelve to build an answer to
// another request.
const QByteArray Transaction = QByteArrayLiteral("0123456789ab");

// A binding success answer with one address attribute of that type.
QByteArray answer(quint16 attribute, const QHostAddress& address, quint16 port,
                  const QByteArray& transaction = Transaction)
{
    // Only attribute 0x0020, XOR-MAPPED-ADDRESS in the row names, carries its port and address
    // XORed with the magic cookie; 0x0001 carries them plain.
    const bool xored = attribute == 0x0020;
    // The attribute value is a zero byte, family byte 0x01 for IPv4, the 16-bit port, then the
    // 32-bit address: 8 bytes in all.
    QByteArray value(4, '\0');
    value[1] = 0x01;
    // The port is XORed with the cookie's upper 16 bits, so 30535 (0x7747) goes on the wire as
    // 0x5655, which is 22101.
    qToBigEndian<quint16>(port ^ (xored ? 0x2112 : 0), value.data() + 2);
    QByteArray ip(4, '\0');
    // The IPv4 address is XORed with the whole cookie, the same value written at header bytes 4 to
    // 7.
    qToBigEndian<quint32>(address.toIPv4Address() ^ (xored ? 0x2112A442u : 0u), ip.data());
    value += ip;
    // The 20-byte header is followed by a 4-byte attribute header. Bytes 2 and 3 hold the length
    // after the header, 4 + 8 = 12, so one answer is 32 bytes.
    QByteArray message(24, '\0');
    qToBigEndian<quint16>(0x0101, message.data());
    qToBigEndian<quint16>(static_cast<quint16>(4 + value.size()), message.data() + 2);
    qToBigEndian<quint32>(0x2112A442, message.data() + 4);
    message.replace(8, 12, transaction);
    qToBigEndian<quint16>(attribute, message.data() + 20);
    qToBigEndian<quint16>(static_cast<quint16>(value.size()), message.data() + 22);
    return message + value;
}

}  // namespace

class tst_NatTraversal : public QObject {
    Q_OBJECT

private slots:
    // The request is a bare 20-byte header: type 0x0001, a zero length because it carries no
    // attribute, the cookie, then the transaction ID unchanged.
    void request()
    {
        const QByteArray r = NatTraversal::bindingRequest(Transaction);
        QCOMPARE(r.size(), 20);
        QCOMPARE(qFromBigEndian<quint16>(r.constData()), quint16(0x0001));
        QCOMPARE(qFromBigEndian<quint16>(r.constData() + 2), quint16(0));
        QCOMPARE(qFromBigEndian<quint32>(r.constData() + 4), quint32(0x2112A442));
        QCOMPARE(r.mid(8), Transaction);
    }

    // An empty address means mappedBy must return nothing. The rows cover each attribute alone,
    // both attributes in one answer, a foreign transaction ID, an error type, a truncated datagram
    // and text that is not STUN.
    void mapped_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("address");  // empty: not an answer to this request
        QTest::addColumn<int>("port");
        const QHostAddress router(QStringLiteral("10.77.0.2"));
        QTest::newRow("XOR-MAPPED-ADDRESS") << answer(0x0020, router, 30535) << "10.77.0.2" << 30535;
        QTest::newRow("MAPPED-ADDRESS (old servers)") << answer(0x0001, router, 2842) << "10.77.0.2" << 2842;
        QTest::newRow("XOR wins over plain") << answer(0x0001, QHostAddress(QStringLiteral("1.2.3.4")), 1)
                                                    + QByteArray().append(answer(0x0020, router, 40000).mid(20))
                                             << "10.77.0.2" << 40000;
        QTest::newRow("another request's answer")
            << answer(0x0020, router, 30535, QByteArrayLiteral("ba9876543210")) << "" << 0;
        QByteArray error = answer(0x0020, router, 30535);
        // Only the type word changes; cookie, transaction and attribute stay valid, so the refusal
        // rests on the type alone.
        qToBigEndian<quint16>(0x0111, error.data());
        QTest::newRow("error answer") << error << "" << 0;
        // At 26 bytes, the attribute header announces 8 value bytes but only 2 follow; mapped()
        // sets the header length to 6.
        QTest::newRow("cut short") << answer(0x0020, router, 30535).left(26) << "" << 0;
        // At 18 bytes this is shorter than a STUN header; mapped() still writes a zero length over
        // its third and fourth bytes.
        QTest::newRow("not STUN") << QByteArrayLiteral("SIP/2.0 200 OK\r\n\r\n") << "" << 0;
    }
    void mapped()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, address);
        QFETCH(int, port);
        // "XOR wins over plain" carries two attributes: fix the length.
        qToBigEndian<quint16>(static_cast<quint16>(std::max<qsizetype>(datagram.size() - 20, 0)), datagram.data() + 2);
        const auto got = NatTraversal::mappedBy(datagram, Transaction);
        if (address.isEmpty()) {
            QVERIFY(!got);
            return;
        }
        // The second member is compared with the decoded port, so the XOR row must yield 30535,
        // not the 22101 carried on the wire.
        QVERIFY(got);
        QCOMPARE(got->first.toString(), address);
        QCOMPARE(int(got->second), port);
    }

    // Blanks around the text are trimmed and a missing port gives 3478. IPv6 is accepted
    // bracketed, with or without a port. Bare IPv6 is taken whole, its colons not read as a port
    // separator. A port above 65535 falls back to 3478 while the host is kept.
    void hostAndPort_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("name") << "stun.example.net"
                              << "stun.example.net" << 3478;
        QTest::newRow("name and port") << " stun.example.net:3479 "
                                       << "stun.example.net" << 3479;
        QTest::newRow("IPv4") << "10.77.0.1:3478"
                              << "10.77.0.1" << 3478;
        QTest::newRow("bracketed IPv6 and port") << "[fd40:8::1]:3480"
                                                 << "fd40:8::1" << 3480;
        QTest::newRow("bracketed IPv6") << "[fd40:8::1]"
                                        << "fd40:8::1" << 3478;
        QTest::newRow("bare IPv6") << "fd40:8::1"
                                   << "fd40:8::1" << 3478;
        QTest::newRow("junk port") << "h:99999"
                                   << "h" << 3478;
    }
    void hostAndPort()
    {
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto got = NatTraversal::hostAndPort(server);
        QCOMPARE(got.first, host);
        QCOMPARE(int(got.second), port);
    }

    // Said once a silent stretch has lasted SilentMs; packets coming again re-arm it.
    void silentCall()
    {
        IncomingAudioWatch watch;
        std::uint64_t packets = 0;
        int told = 0;
        watch.onSilent = [&told] { ++told; };
        // The watch reads the count through this function; it stays 0, so onSilent must fire
        // within three silent stretches.
        watch.start([&packets] { return packets; });
        QTRY_COMPARE_WITH_TIMEOUT(told, 1, IncomingAudioWatch::SilentMs * 3);
        // Two more looks at an unchanged count must not tell again.
        QTest::qWait(IncomingAudioWatch::LookMs * 2);
        QCOMPARE(told, 1);  // once per stretch
        // The count changes once and then stands at 50, so a fresh silent stretch begins and must
        // be told a second time.
        packets = 50;       // the far end is heard again
        QTRY_COMPARE_WITH_TIMEOUT(told, 2, IncomingAudioWatch::SilentMs * 3);
        watch.stop();
        QVERIFY(!watch.watching());
    }

    void heardCall()
    {
        IncomingAudioWatch watch;
        std::uint64_t packets = 0;
        int told = 0;
        watch.onSilent = [&told] { ++told; };
        // Each read adds 50, so the count never stands still across one silent stretch plus two
        // looks.
        watch.start([&packets] { return packets += 50; });
        QTest::qWait(IncomingAudioWatch::SilentMs + 2 * IncomingAudioWatch::LookMs);
        QCOMPARE(told, 0);
    }
};

// Runs the tests under a QCoreApplication, whose event loop qWait and the QTRY macros spin while
// the watch runs.
QTEST_GUILESS_MAIN(tst_NatTraversal)
#include "tst_nattraversal.moc"
