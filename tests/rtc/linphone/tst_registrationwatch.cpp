// When a registration counts as lost while the engine renews it: the lifetime
// read from the registrar's answer, the moment it lapses, and the call-back.
#include "rtc/linphone/RegistrationWatch.h"

#include <QSignalSpy>
#include <QTest>

class tst_RegistrationWatch : public QObject {
    Q_OBJECT

private slots:
    void grantedSeconds_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<int>("seconds");
        QTest::newRow("contact parameter") << "<sip:1001@192.168.77.10:40000>;expires=10;received=\"sip:10.77.0.2\""
                                           << "" << 10;
        QTest::newRow("case and spaces") << "<sip:1001@h>; EXPIRES = 45"
                                         << "" << 45;
        QTest::newRow("quoted") << "<sip:1001@h>;expires=\"30\""
                                << "" << 30;
        QTest::newRow("smallest of several") << "<sip:a@h>;expires=600, <sip:b@h>;expires=120"
                                             << "" << 120;
        QTest::newRow("not in the URI's own parameters") << "<sip:1001@h;expires=99>;q=1"
                                                         << "300" << 300;
        QTest::newRow("Expires header") << "<sip:1001@h>"
                                        << " 90 " << 90;
        QTest::newRow("nothing said: as asked") << ""
                                                << "" << 600;
        QTest::newRow("zero and junk passed over") << "<sip:1001@h>;expires=0"
                                                   << "soon" << 600;
    }
    void grantedSeconds()
    {
        QFETCH(QString, contact);
        QFETCH(QString, expires);
        QFETCH(int, seconds);
        QCOMPARE(RegistrationWatch::grantedSeconds(contact, expires, 600), seconds);
    }

    // A renewal is due at nine tenths of the lifetime; without a confirmed one
    // the binding lapses at its end, not before.
    void lapse_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("ms");
        QTest::newRow("the service's 600 s") << 600 << 600000;
        QTest::newRow("short") << 10 << 10000;
        QTest::newRow("a week: a day's timer") << 7 * 86400 << 86400 * 1000;
    }
    void lapse()
    {
        QFETCH(int, seconds);
        QFETCH(int, ms);
        QCOMPARE(RegistrationWatch::lapseAfterMs(seconds), ms);
    }

    // Each answer starts the wait anew; another state of the engine ends it.
    void lapsesOnceUnlessRenewedOrStopped()
    {
        RegistrationWatch watch;
        int lapsed = 0;
        watch.onLapsed = [&lapsed] { ++lapsed; };
        watch.granted(1);
        QVERIFY(watch.watching());
        QTRY_COMPARE_WITH_TIMEOUT(lapsed, 1, 5000);
        QVERIFY(!watch.watching());  // no wait left to lapse again
        QCOMPARE(lapsed, 1);

        watch.granted(600);
        watch.granted(1);  // renewed, for less
        watch.stop();
        QVERIFY(!watch.watching());
        QCOMPARE(lapsed, 1);

        watch.granted(0);
        QVERIFY(!watch.watching());
    }
};

QTEST_GUILESS_MAIN(tst_RegistrationWatch)
#include "tst_registrationwatch.moc"
