// The guard in front of the engine's SIP socket, on sockets of this process on
// 127.0.0.1: a plain UDP socket stands in for the engine's, and reads the way
// the engine does (one datagram each time it runs).
#include "core/rtc/linphone/SipSocketGuard.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

class TestSipSocketGuard : public QObject {
    Q_OBJECT
private slots:
    void onlyTheServersDatagramsReachTheReader_data()
    {
        QTest::addColumn<QString>("senders");  // in order: s the server, x a stranger on the same address
        QTest::addColumn<QString>("read");     // what the reader gets, in order
        QTest::addColumn<int>("refused");
        QTest::newRow("server only") << "ss" << "ss" << 0;
        QTest::newRow("stranger only") << "xxx" << "" << 3;
        QTest::newRow("mixed") << "xsxxsx" << "ss" << 4;
    }
    void onlyTheServersDatagramsReachTheReader()
    {
        QFETCH(QString, senders);
        QFETCH(QString, read);
        QFETCH(int, refused);
        QUdpSocket engine, server, stranger;
        QVERIFY(engine.bind(QHostAddress::LocalHost, 0));
        QVERIFY(server.bind(QHostAddress::LocalHost, 0));
        QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
        SipSocketGuard guard;
        QVERIFY(guard.attach(engine.localPort()));
        guard.allow({QHostAddress::LocalHost, server.localPort()});
        QVERIFY(guard.filtering());
        QSignalSpy woken(&guard, &SipSocketGuard::readable);

        for (int i = 0; i < senders.size(); ++i) {
            QUdpSocket& from = senders.at(i) == QLatin1Char('s') ? server : stranger;
            from.writeDatagram(senders.at(i).toLatin1() + QByteArray::number(i), QHostAddress::LocalHost,
                               engine.localPort());
        }
        QTRY_VERIFY(woken.count() > 0);

        QString got;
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
        QVERIFY(!engine.hasPendingDatagrams());
    }

    void withoutAServerNothingIsDropped()
    {
        QUdpSocket engine, anyone;
        QVERIFY(engine.bind(QHostAddress::LocalHost, 0));
        SipSocketGuard guard;
        QVERIFY(guard.attach(engine.localPort()));
        QVERIFY(!guard.filtering());
        anyone.writeDatagram("hello", QHostAddress::LocalHost, engine.localPort());
        QTRY_VERIFY(engine.hasPendingDatagrams());
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Allowed);
        QVERIFY(engine.hasPendingDatagrams());
        QCOMPARE(guard.refused(), 0u);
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
        engine.close();
        QVERIFY(!guard.attach(port));
        QVERIFY(!guard.attached());
        QCOMPARE(guard.clearHead(), SipSocketGuard::Head::Empty);
    }
};

QTEST_GUILESS_MAIN(TestSipSocketGuard)
#include "tst_sipsocketguard.moc"
