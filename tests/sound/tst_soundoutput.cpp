// The program's own sounds on a real sound server (with-pulse.sh, with-pipewire.sh:
// a null sink), heard by recording the sink's monitor.
#include "sound/PcmSound.h"
#include "sound/PulseSoundOutput.h"
#include "tests/support/TestSinkRecorder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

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
        QObject::connect(&m_recorder.process(), &QProcess::readyReadStandardOutput, [this] {
            const QByteArray data = m_recorder.process().readAllStandardOutput();
            const auto* samples = reinterpret_cast<const qint16*>(data.constData());
            for (qsizetype i = 0; i < data.size() / 2; ++i) {
                if (samples[i] > 1000 || samples[i] < -1000) {
                    m_heard = true;
                    m_lastLoudMs = m_clock.elapsed();
                }
            }
        });
        m_clock.start();
    }
    bool started() { return m_recorder.started(); }
    // While nothing plays the null sink renders up to two seconds ahead; what
    // it rendered before the recorder came reaches the monitor first.
    void settle()
    {
        QTest::qWait(2500);
        reset();
    }
    void reset()
    {
        m_heard = false;
        m_lastLoudMs = m_clock.elapsed();
    }
    bool heard(int withinMs)
    {
        return QTest::qWaitFor([this] { return m_heard; }, withinMs);
    }
    // The sound ends: what the server still held reaches the monitor (the sink's
    // latency: PipeWire acknowledges a drain a period before its sink has played
    // the last of it), then nothing for a whole window. A sound that goes on
    // never falls silent.
    bool fallsSilent(int quietMs)
    {
        return QTest::qWaitFor([this, quietMs] { return m_clock.elapsed() - m_lastLoudMs >= quietMs; }, 3000);
    }

private:
    TestSinkRecorder m_recorder{5};
    QElapsedTimer m_clock;
    bool m_heard = false;
    qint64 m_lastLoudMs = 0;
};

// The server's streams, of this process and others, by their numbers, lowest
// first: each new stream gets the next one. Nothing when pactl fails.
std::optional<QList<int>> sinkInputNumbers()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return std::nullopt;
    QList<int> numbers;
    for (const QByteArray& line : pactl.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            numbers.append(line.split('\t').value(0).toInt());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// How many streams the server has; -1 when pactl fails.
int sinkInputs()
{
    const std::optional<QList<int>> numbers = sinkInputNumbers();
    return numbers ? static_cast<int>(numbers->size()) : -1;
}

// Waits until the server has `target` streams. A server starved of the CPU
// (the sanitizer builds beside other tests) takes up what its clients made and
// released in bursts, seconds apart: the wait goes on while the count keeps
// moving towards the target, and gives up after `stallMs` without a step. A
// stream that is never released stays, however long the wait.
bool settlesAt(int target, int stallMs = 10000)
{
    int distance = -1;
    QDeadlineTimer stall(stallMs);
    for (;;) {
        const int now = sinkInputs();
        if (now == target)
            return true;
        if (now >= 0 && (distance < 0 || std::abs(now - target) < distance)) {
            distance = std::abs(now - target);
            stall.setRemainingTime(stallMs);
        }
        if (stall.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

// The fixture's sound server (with-pulse.sh, with-pipewire.sh) stopped or
// started again: sound-server.sh, which knows which server it is.
bool soundServer(const char* what)
{
    return QProcess::execute(qEnvironmentVariable("SOFTPHONE_SOUND_SERVER_CTL"), {QString::fromLatin1(what)}) == 0;
}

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
            QVERIFY(monitor.fallsSilent(300));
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
        QVERIFY(monitor.fallsSilent(500));

        output.play(keyTone(), ISoundOutput::Repeat::Loop);
        QVERIFY(monitor.heard(2000));
        output.stop();
        QVERIFY(!output.isPlaying());
        QVERIFY(monitor.fallsSilent(500));
    }

    // Key tones typed fast, rings started and stopped, outputs made and dropped:
    // a few hundred plays on the one connection, many cut off while the server
    // is still making their stream. Nothing may be left on the server afterwards,
    // and (under the sanitizers) nothing may be touched after it was freed.
    void manyShortPlaysStopsAndStartsLeaveNothingBehind()
    {
        QVERIFY(settlesAt(0));
        const PcmSound tone = keyTone();
        std::vector<std::unique_ptr<PulseSoundOutput>> outputs(4);
        QRandomGenerator random(20240611);
        for (int i = 0; i < 400; ++i) {
            auto& output = outputs[static_cast<size_t>(random.bounded(4))];
            if (!output)
                output = std::make_unique<PulseSoundOutput>();
            switch (random.bounded(8)) {
            case 0:
                output->play(tone, ISoundOutput::Repeat::Loop);
                break;
            case 1:
                output->stop();
                break;
            case 2:
                output.reset();
                break;
            default:
                output->play(tone, ISoundOutput::Repeat::Once);
                break;
            }
            if (random.bounded(4) == 0)
                QTest::qWait(random.bounded(3));  // now and then the server catches up
        }
        for (auto& output : outputs)
            if (output)
                output->stop();
        QVERIFY2(settlesAt(0), qPrintable(QStringLiteral("%1 streams left on the server").arg(sinkInputs())));
        // The connection still serves a new play.
        auto last = std::make_unique<PulseSoundOutput>();
        last->play(tone, ISoundOutput::Repeat::Loop);
        QVERIFY(settlesAt(1));
        QVERIFY(last->isPlaying());
        last.reset();
        QVERIFY(settlesAt(0));
    }

    // A server too busy to answer (stopped for a moment): the plays that come
    // meanwhile wait their turn in the program, two at a time in the server's
    // hands; those dropped before their turn never reach it, and the one still
    // wanted plays once the server answers. PulseAudio numbers its streams one
    // after another, which tells how many it was asked to make.
    void aServerThatDoesNotAnswerIsAskedForTwoStreamsAtATime()
    {
        if (qEnvironmentVariable("SOFTPHONE_SOUND_SERVER") == QLatin1String("pipewire"))
            QSKIP("PipeWire numbers every object it makes, not only streams");
        const PcmSound tone = keyTone();
        QVERIFY(settlesAt(0));
        PulseSoundOutput first;  // also keeps the connection, which goes with the last output
        first.play(tone, ISoundOutput::Repeat::Loop);
        QVERIFY(settlesAt(1));
        const int before = sinkInputNumbers().value_or(QList<int>()).value(0);
        first.stop();
        QVERIFY(settlesAt(0));

        QVERIFY(soundServer("freeze"));
        std::vector<std::unique_ptr<PulseSoundOutput>> outputs;
        for (int i = 0; i < 8; ++i) {
            outputs.push_back(std::make_unique<PulseSoundOutput>());
            outputs.back()->play(tone, ISoundOutput::Repeat::Loop);
        }
        outputs.erase(outputs.begin(), outputs.end() - 1);  // all but the last dropped
        QVERIFY(soundServer("thaw"));

        QVERIFY(settlesAt(1));
        QVERIFY(outputs.back()->isPlaying());
        // The two asked for before it stopped (released once made), then the last.
        QCOMPARE(sinkInputNumbers().value_or(QList<int>()).value(0), before + 3);
        outputs.clear();
        QVERIFY(settlesAt(0));
    }

    // The server goes away in the middle of a ring and comes back: the ring ends,
    // plays without a server end at once, and once it is back sounds play again
    // on a new connection.
    void theServerGoesAndComesBack()
    {
        QVERIFY2(qEnvironmentVariableIsSet("SOFTPHONE_SOUND_SERVER_CTL"), "run through with-pulse.sh");
        const PcmSound tone = keyTone();
        PulseSoundOutput ring("phone");
        PulseSoundOutput keys;
        ring.play(tone, ISoundOutput::Repeat::Loop);
        QVERIFY(settlesAt(1));
        QVERIFY(soundServer("stop"));
        QVERIFY(QTest::qWaitFor([&] { return !ring.isPlaying(); }, 10000));
        for (int i = 0; i < 20; ++i) {
            keys.play(tone, ISoundOutput::Repeat::Once);
            ring.play(tone, ISoundOutput::Repeat::Loop);
        }
        QVERIFY(QTest::qWaitFor([&] { return !ring.isPlaying() && !keys.isPlaying(); }, 10000));

        QVERIFY(soundServer("start"));
        ring.play(tone, ISoundOutput::Repeat::Loop);
        QVERIFY(settlesAt(1));
        QVERIFY(ring.isPlaying());
        for (int i = 0; i < 50; ++i)
            keys.play(tone, ISoundOutput::Repeat::Once);
        ring.stop();
        keys.stop();
        QVERIFY(settlesAt(0));
    }

    void cleanup()  // whatever a failed case left
    {
        soundServer("thaw");
        soundServer("start");
    }
};

QTEST_GUILESS_MAIN(TestSoundOutput)
#include "tst_soundoutput.moc"
