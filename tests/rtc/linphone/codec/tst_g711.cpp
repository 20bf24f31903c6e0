// G.711's bytes to linear samples, against values the standard fixes and the
// shape every code table must have.
#include "rtc/linphone/codec/G711.h"

#include <QTest>

#include <cstdlib>

using Decode = std::int16_t (*)(std::uint8_t);
// Registered so that the decoding function itself can be a data column, letting one test body
// check both laws.
Q_DECLARE_METATYPE(Decode)

class TestG711 : public QObject {
    Q_OBJECT

private slots:
    void knownValues_data()
    {
        QTest::addColumn<Decode>("decode");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("linear");
        const Decode mu = codec::ulawToLinear;
        const Decode a = codec::alawToLinear;
        // Mu-law codes are stored with every bit inverted, so 0xFF and 0x7F both decode to zero
        // and 0x80 is the loudest positive code.
        QTest::newRow("mu-law positive zero") << mu << 0xFF << 0;
        QTest::newRow("mu-law negative zero") << mu << 0x7F << 0;
        QTest::newRow("mu-law loudest positive") << mu << 0x80 << 32124;
        QTest::newRow("mu-law loudest negative") << mu << 0x00 << -32124;
        QTest::newRow("mu-law smallest step") << mu << 0xFE << 8;
        QTest::newRow("A-law smallest positive") << a << 0xD5 << 8;
        QTest::newRow("A-law smallest negative") << a << 0x55 << -8;
        QTest::newRow("A-law loudest positive") << a << 0xAA << 32256;
        QTest::newRow("A-law loudest negative") << a << 0x2A << -32256;
        QTest::newRow("A-law first segment's top") << a << 0xDA << 248;
    }
    void knownValues()
    {
        QFETCH(Decode, decode);
        QFETCH(int, code);
        QFETCH(int, linear);
        // The code is carried as an int in the row and narrowed to a byte here; the result is
        // widened so that QCOMPARE compares two ints.
        QCOMPARE(static_cast<int>(decode(static_cast<std::uint8_t>(code))), linear);
    }

    // Each law's 128 magnitudes rise strictly, and the sign bit only flips the sign.
    void shape_data()
    {
        QTest::addColumn<Decode>("decode");
        QTest::addColumn<int>("inversion");  // XORed into a code, its low seven bits count up in magnitude
        // For 0xD5, magnitude 0 gives code 0xD5 (+8), and setting bit 0x80 first gives 0x55 (-8),
        // matching the rows above.
        QTest::newRow("mu-law") << Decode(codec::ulawToLinear) << 0xFF;
        QTest::newRow("A-law") << Decode(codec::alawToLinear) << 0xD5;
    }
    void shape()
    {
        QFETCH(Decode, decode);
        QFETCH(int, inversion);
        // Starting at -1 lets mu-law's magnitude 0, which decodes to 0, pass the strict rise.
        int previous = -1;
        for (int magnitude = 0; magnitude < 128; ++magnitude) {
            const int one = decode(static_cast<std::uint8_t>(magnitude ^ inversion));
            const int other = decode(static_cast<std::uint8_t>((0x80 | magnitude) ^ inversion));
            // The two codes of one magnitude differ only in the sign bit, so their decoded values
            // must be exact opposites.
            QCOMPARE(other, -one);
            QVERIFY2(std::abs(one) > previous,
                     qPrintable(
                         QStringLiteral("magnitude %1: %2 after %3").arg(magnitude).arg(std::abs(one)).arg(previous)));
            previous = std::abs(one);
        }
    }
};

QTEST_GUILESS_MAIN(TestG711)
#include "tst_g711.moc"
