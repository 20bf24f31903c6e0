/*
 * Table-driven checks that one tick adds a second to a call's duration and takes a second off its
 * credit. Carries and borrows are checked across minutes and hours, along with the caption the
 * credit shows. A second table checks that the credit clock splits a text count of whole seconds
 * into hours, minutes and seconds. Each row gives the fields before and after, in hours, minutes,
 * seconds order.
 */
#include "phone/CallClocks.h"

#include <QTest>

// The call's duration counts up and the credit counts down, once a second.
class TestCallClocks : public QObject {
    Q_OBJECT
private slots:
    void tick_data()
    {
        // Each vector holds hours, minutes and seconds in that order, and tick builds the clocks
        // from them by brace initialisation, so the order must match the clocks' field order.
        QTest::addColumn<QVector<int>>("duration");  // h, m, s before
        QTest::addColumn<QVector<int>>("credit");
        QTest::addColumn<QVector<int>>("durationAfter");
        QTest::addColumn<QVector<int>>("creditAfter");
        QTest::addColumn<QString>("caption");
        using V = QVector<int>;
        // At zero credit the row expects the credit to stay at 00:00:00 rather than borrow below
        // zero, while the duration still carries 59 s into a whole minute.
        QTest::newRow("59 s") << V{0, 0, 59} << V{0, 0, 0} << V{0, 1, 0} << V{0, 0, 0} << "Credit Time 00:00:00";
        QTest::newRow("to one hour") << V{0, 59, 59} << V{1, 2, 4} << V{1, 0, 0} << V{1, 2, 3}
                                     << "Credit Time 01:02:03";
        // Borrow example: 1:00:00 less one second takes an hour and gives 0:59:59.
        QTest::newRow("credit hour borrow")
            << V{0, 0, 0} << V{1, 0, 0} << V{0, 0, 1} << V{0, 59, 59} << "Credit Time 00:59:59";
        QTest::newRow("credit minute borrow")
            << V{0, 0, 0} << V{0, 1, 0} << V{0, 0, 1} << V{0, 0, 59} << "Credit Time 00:00:59";
        // The caption keeps all three hour digits, while minutes and seconds stay zero-padded to
        // two.
        QTest::newRow("three digit hours")
            << V{0, 0, 0} << V{100, 10, 10} << V{0, 0, 1} << V{100, 10, 9} << "Credit Time 100:10:09";
    }
    void tick()
    {
        QFETCH(QVector<int>, duration);
        QFETCH(QVector<int>, credit);
        QFETCH(QVector<int>, durationAfter);
        QFETCH(QVector<int>, creditAfter);
        QFETCH(QString, caption);
        // The qint16 casts match the clocks' 16-bit fields; every value in these rows fits.
        CallDuration d{qint16(duration[0]), qint16(duration[1]), qint16(duration[2])};
        CreditClock c{qint16(credit[0]), qint16(credit[1]), qint16(credit[2])};
        d.tick();
        c.tick();
        QCOMPARE((QVector<int>{d.timehr, d.timemin, d.intConnectedSeconds}), durationAfter);
        QCOMPARE((QVector<int>{c.timehr1, c.timemin1, c.timesec}), creditAfter);
        QCOMPARE(c.caption(), caption);
    }

    void creditStartsFromWholeSeconds_data()
    {
        QTest::addColumn<QString>("credit");
        QTest::addColumn<QVector<int>>("clock");
        using V = QVector<int>;
        // Empty text starts the credit at zero.
        QTest::newRow("empty") << "" << V{0, 0, 0};
        QTest::newRow("5400") << "5400" << V{1, 30, 0};
        // Surrounding spaces are accepted: 3723 s is 1 h (3600 s) plus 2 min (120 s) plus 3 s.
        QTest::newRow(" 3723 ") << " 3723 " << V{1, 2, 3};
        // 40000 is beyond the signed 16-bit range, and the row expects a zeroed clock rather than
        // a wrapped value.
        QTest::newRow("too large for 16 bits") << "40000" << V{0, 0, 0};
    }
    void creditStartsFromWholeSeconds()
    {
        QFETCH(QString, credit);
        QFETCH(QVector<int>, clock);
        CreditClock c;
        c.start(credit);
        QCOMPARE((QVector<int>{c.timehr1, c.timemin1, c.timesec}), clock);
    }
};

QTEST_MAIN(TestCallClocks)
#include "tst_callclocks.moc"
