// The sound output with no sound server to reach: the program goes on silent.
#include "sound/PcmSound.h"
#include "sound/PulseSoundOutput.h"

#include <QTemporaryDir>
#include <QTest>

class TestPulseSoundOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A socket path nobody listens on; the output never starts a server.
        QVERIFY(m_dir.isValid());
        qputenv("PULSE_SERVER", "unix:" + m_dir.filePath(QStringLiteral("no-server")).toUtf8());
    }

    // A play that cannot reach a server ends at once instead of staying
    // "playing" for ever (a player that waits for its sound would never play
    // again), and the next one tries again.
    void withoutAServerPlaysEndSilently()
    {
        PcmSound tone;
        tone.rate = 8000;
        tone.channels = 1;
        tone.samples = QByteArray(640, '\x80');
        PulseSoundOutput output;
        for (ISoundOutput::Repeat repeat :
             {ISoundOutput::Repeat::Once, ISoundOutput::Repeat::Loop, ISoundOutput::Repeat::Once}) {
            output.play(tone, repeat);
            QVERIFY(QTest::qWaitFor([&] { return !output.isPlaying(); }, 5000));
        }
        output.play(PcmSound{}, ISoundOutput::Repeat::Once);  // nothing to play
        QVERIFY(!output.isPlaying());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestPulseSoundOutput)
#include "tst_pulsesoundoutput.moc"
