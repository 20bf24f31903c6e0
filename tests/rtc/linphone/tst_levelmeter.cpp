/*
 * Checks that LevelMeter::levelOf turns little-endian 16-bit PCM into a level, and that a meter
 * given no audio device does not run.
 */
#include "rtc/linphone/LevelMeter.h"

#include <QTest>
#include <QtEndian>

class TestLevelMeter : public QObject {
    Q_OBJECT
private slots:
    void levelOf_data()
    {
        QTest::addColumn<QVector<int>>("samples");
        QTest::addColumn<int>("level");
        QTest::newRow("silence") << QVector<int>{0, 0, 0} << 0;
        // The loudest magnitude sets the level as a share of 32768: 16384 gives 50, and -32768
        // gives 100.
        QTest::newRow("half") << QVector<int>{100, -16384, 20} << 50;
        QTest::newRow("full negative") << QVector<int>{-32768} << 100;
        QTest::newRow("nothing read") << QVector<int>{} << 0;
    }
    void levelOf()
    {
        QFETCH(QVector<int>, samples);
        QFETCH(int, level);
        // Two bytes per sample, each written little-endian.
        QByteArray pcm(samples.size() * 2, Qt::Uninitialized);
        for (int i = 0; i < samples.size(); ++i)
            qToLittleEndian<qint16>(static_cast<qint16>(samples[i]), pcm.data() + 2 * i);
        QCOMPARE(LevelMeter::levelOf(pcm), level);
    }

    void noDeviceNoMeter()
    {
        // A default-constructed QAudioDevice is null.
        LevelMeter meter(QAudioDevice(), [](int) {});
        QVERIFY(!meter.running());
    }
};

QTEST_MAIN(TestLevelMeter)
#include "tst_levelmeter.moc"
