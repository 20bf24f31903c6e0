// The program's own sounds on a real PulseAudio (with-pulse.sh: a null sink),
// heard by recording the sink's monitor.
#include "sound/PcmSound.h"
#include "sound/PulseSoundOutput.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace {

// An 80 ms key tone as the program ships them: 8-bit, 8000 Hz, mono, shorter
// than the server's pre-buffer of a new stream.
PcmSound keyTone()
{
    PcmSound s;
    s.encoding = PcmSound::Encoding::UInt8;
    s.rate = 8000;
    s.channels = 1;
    s.samples.resize(640);
    for (int i = 0; i < s.samples.size(); ++i)
        s.samples[i] = static_cast<char>(i % 16 < 8 ? 128 + 60 : 128 - 60);
    return s;
}

// Records the null sink's monitor and tells whether anything louder than a
// whisper came since the last reset.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("softphone_sink.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                       QStringLiteral("--latency-msec=5")});
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] {
            const QByteArray data = m_parec.readAllStandardOutput();
            const auto* samples = reinterpret_cast<const qint16*>(data.constData());
            for (qsizetype i = 0; i < data.size() / 2; ++i)
                m_heard = m_heard || samples[i] > 1000 || samples[i] < -1000;
        });
    }
    ~MonitorRecorder()
    {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }
    bool started() { return m_parec.waitForStarted(5000); }
    // While nothing plays the null sink renders up to two seconds ahead; what
    // it rendered before the recorder came reaches the monitor first.
    void settle()
    {
        QTest::qWait(2500);
        reset();
    }
    void reset() { m_heard = false; }
    bool heard(int withinMs)
    {
        return QTest::qWaitFor([this] { return m_heard; }, withinMs);
    }
    // Nothing at all for a whole window.
    bool silentFor(int ms)
    {
        reset();
        QTest::qWait(ms);
        return !m_heard;
    }

private:
    QProcess m_parec;
    bool m_heard = false;
};

}  // namespace

class TestSoundOutput : public QObject {
    Q_OBJECT
private slots:
    // The fault seen before: the first play of a short sound gave no sample.
    void everyPlayOfAShortSoundIsHeardTheFirstIncluded()
    {
        MonitorRecorder monitor;
        QVERIFY(monitor.started());
        monitor.settle();
        PulseSoundOutput output;
        for (int press = 0; press < 3; ++press) {
            monitor.reset();
            output.play(keyTone(), ISoundOutput::Repeat::Once);
            QVERIFY2(monitor.heard(2000), qPrintable(QStringLiteral("press %1 not heard").arg(press)));
            // A sound played once ends by itself: a player that waits for it is not held up.
            QVERIFY(QTest::qWaitFor([&] { return !output.isPlaying(); }, 3000));
            QVERIFY(monitor.silentFor(300));
        }
    }

    void aLoopPlaysUntilStoppedAndANewSoundCutsOffTheOldOne()
    {
        MonitorRecorder monitor;
        QVERIFY(monitor.started());
        monitor.settle();
        PulseSoundOutput output;
        output.play(keyTone(), ISoundOutput::Repeat::Loop);
        QVERIFY(monitor.heard(2000));
        QTest::qWait(500);  // six times the sound's length
        QVERIFY(output.isPlaying());
        monitor.reset();
        QVERIFY(monitor.heard(1000));

        output.play(keyTone(), ISoundOutput::Repeat::Once);  // the loop is cut off
        QVERIFY(QTest::qWaitFor([&] { return !output.isPlaying(); }, 3000));
        QVERIFY(monitor.silentFor(500));

        output.play(keyTone(), ISoundOutput::Repeat::Loop);
        QVERIFY(monitor.heard(2000));
        output.stop();
        QVERIFY(!output.isPlaying());
        QTest::qWait(300);  // what the server still held
        QVERIFY(monitor.silentFor(500));
    }
};

QTEST_GUILESS_MAIN(TestSoundOutput)
#include "tst_soundoutput.moc"
