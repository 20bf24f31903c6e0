/*
 * Drives clsVolume through a FakeMixerState, whose opener() is handed to the constructor in place
 * of a real mixer. Each test fills state.lines with FakeLine entries per component type, builds
 * clsVolume, then checks the one-bit line queries, the reported ranges, and what writes left in
 * the fake's level, muted and writes fields. From the shown cases, bit 1 is the speaker line, bit
 * 2 the microphone and bit 8 the line input, with six bits in all.
 */
#include "tests/support/FakeMixer.h"
#include "tests/support/Fakes.h"
#include "audio/clsVolume.h"

#include <QTest>

using mixer::ComponentType;

class TestClsVolume : public QObject {
    Q_OBJECT
private slots:
    // With no mixer, the constructor raises a single notice captioned "Softphone", and every query
    // afterwards reads false or 0.
    void noMixer()
    {
        fake::FakeMixerState state;
        state.present = false;
        fake::RecordingNotifier notifier;
        clsVolume v(state.opener(), &notifier);
        QCOMPARE(notifier.texts(), QStringList{"No mixer found!"});
        QCOMPARE(notifier.notices.first().caption, QStringLiteral("Softphone"));
        // 63 asks about all six line bits at once, and still none is present.
        QVERIFY(!v.VolumeExists(63));
        QVERIFY(!v.MuteExists(63));
        QCOMPARE(v.MaxWaveVolume(), 0);
        QCOMPARE(v.MinMicVolume(), 0);
        QCOMPARE(v.WaveVolume(), 0);
        v.WaveVolume(5);  // no mixer: nothing to write, nothing breaks
    }

    void masks_data()
    {
        // Each listed type gets a default FakeLine, which has both a fader and a switch.
        QTest::addColumn<QList<int>>("lines");  // component types present, each with fader and switch
        QTest::addColumn<int>("volumeMask");
        QTest::newRow("speakers only") << QList<int>{4} << 1;
        QTest::newRow("speakers and mic") << QList<int>{4, 0x1003} << 3;
        QTest::newRow("all six") << QList<int>{4, 0x1003, 0x1008, 0x1002, 0x1005, 0x1004} << 63;
        QTest::newRow("aux stands in for line") << QList<int>{0x1009} << 8;
    }
    void masks()
    {
        QFETCH(QList<int>, lines);
        QFETCH(int, volumeMask);
        fake::FakeMixerState state;
        for (int t : lines)
            state.lines[static_cast<ComponentType>(t)] = fake::FakeLine{};
        clsVolume v(state.opener(), nullptr);
        // Tests each of the six bits (1, 2, 4 … 32) on its own against the expected mask.
        for (int bit = 1; bit <= 32; bit <<= 1) {
            QCOMPARE(v.VolumeExists(bit), (volumeMask & bit) != 0);
            QCOMPARE(v.MuteExists(bit), (volumeMask & bit) != 0);
        }
        // A two-bit mask counts as present if any bit is: "speakers only" (mask 1) gives true,
        // "aux stands in for line" (mask 8) gives false.
        QCOMPARE(v.VolumeExists(3), (volumeMask & 3) != 0);
    }

    // A switch is only looked for when its line has a fader: speakers without a fader report no
    // mute, even though their switch is there.
    void switchSoughtOnlyWithAFader()
    {
        fake::FakeMixerState state;
        fake::FakeLine noFader;
        noFader.volume = false;
        state.lines[ComponentType::Speakers] = noFader;
        fake::FakeLine noSwitch;
        noSwitch.mute = false;
        state.lines[ComponentType::Microphone] = noSwitch;
        clsVolume v(state.opener(), nullptr);
        QVERIFY(!v.VolumeExists(1));
        QVERIFY(!v.MuteExists(1));
        QVERIFY(v.VolumeExists(2));
        QVERIFY(!v.MuteExists(2));
    }

    // The line input has no fader, so clsVolume falls back to the auxiliary line and takes its
    // 10–90 range. Writes then reach the auxiliary line and never the line input.
    void auxiliaryFallbackTakesItsRange()
    {
        fake::FakeMixerState state;
        fake::FakeLine lineWithoutFader;
        lineWithoutFader.volume = false;
        state.lines[ComponentType::Line] = lineWithoutFader;
        fake::FakeLine aux;
        aux.minimum = 10;
        aux.maximum = 90;
        state.lines[ComponentType::Auxiliary] = aux;
        clsVolume v(state.opener(), nullptr);
        QVERIFY(v.VolumeExists(8));
        QCOMPARE(v.MinLineInVolume(), 10);
        QCOMPARE(v.MaxLineInVolume(), 90);
        v.LineInVolume(50);
        QCOMPARE(state.lines[ComponentType::Auxiliary].level, 50);
        QCOMPARE(state.lines[ComponentType::Line].writes, 0);
    }

    // The asked value is clamped into the line's range before it is written, e.g. 70000 on 0–65535
    // gives 65535, and 50 on 100–200 gives 100.
    void clampingOnWrite_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("set");
        QTest::newRow("inside") << 0 << 65535 << 1000 << 1000;
        QTest::newRow("above max") << 0 << 65535 << 70000 << 65535;
        QTest::newRow("negative on a 0-based range") << 0 << 65535 << -5 << 0;
        QTest::newRow("below a raised min") << 100 << 200 << 50 << 100;
    }
    void clampingOnWrite()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, asked);
        QFETCH(int, set);
        fake::FakeMixerState state;
        fake::FakeLine line;
        line.minimum = minimum;
        line.maximum = maximum;
        state.lines[ComponentType::Speakers] = line;
        clsVolume v(state.opener(), nullptr);
        QCOMPARE(v.MinWaveVolume(), minimum);
        QCOMPARE(v.MaxWaveVolume(), maximum);
        v.WaveVolume(asked);
        // The read-back and the fake's stored level both show the clamped value.
        QCOMPARE(v.WaveVolume(), set);
        QCOMPARE(state.lines[ComponentType::Speakers].level, set);
    }

    // Mute values go to the switch as given, and muting the microphone leaves the speaker switch
    // at 0.
    void muteIsWrittenUnchanged()
    {
        fake::FakeMixerState state = fake::FakeMixerState::speakersAndMic();
        clsVolume v(state.opener(), nullptr);
        v.MicroMute(1);
        QCOMPARE(v.MicroMute(), 1);
        QCOMPARE(v.WaveMute(), 0);
        v.MicroMute(0);
        QCOMPARE(state.lines[ComponentType::Microphone].muted, 0);
    }

    // The speaker-and-microphone mixer has no CD line: reads and range give 0, and a write reports
    // failure through lastCallSucceeded.
    void missingLinesReadZero()
    {
        fake::FakeMixerState state = fake::FakeMixerState::speakersAndMic();
        clsVolume v(state.opener(), nullptr);
        QCOMPARE(v.CD_Volume(), 0);
        QCOMPARE(v.MaxCDVolume(), 0);
        v.CD_Volume(10);
        QVERIFY(!v.lastCallSucceeded());
    }
};

QTEST_GUILESS_MAIN(TestClsVolume)
#include "tst_clsvolume.moc"
