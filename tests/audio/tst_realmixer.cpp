// Runs under with-pulse.sh: a private PulseAudio with a null sink, reached through
// ALSA's pulse plugin, so the mixer the phone opens is a real one.
#include "audio/AlsaMixer.h"
#include "audio/VolumeKnob.h"
#include "audio/VolumePanel.h"
#include "audio/clsVolume.h"
#include "sound/ISoundPlayer.h"

#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Plays nothing; the panel needs a player, but these tests only look at sink volumes.
class SilentSounds final : public ISoundPlayer {
public:
    void prepare(const QString&) override {}
    void play(const QString&) override {}
    void playIfQuiet(const QString&) override {}
};

// Returns the first "N%" in pactl's output for the sink, or -1 if pactl does not finish within 5
// seconds or prints no percentage.
int sinkVolumePercent(const QString& sink = QStringLiteral("softphone_sink"))
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), sink});
    if (!pactl.waitForFinished(5000))
        return -1;
    const QString out = QString::fromUtf8(pactl.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)%")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// True only when pactl exits with code 0.
bool pactl(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("pactl"), args) == 0;
}

// Sends press, move and release straight to the knob with sendEvent, at (2, 2) in the knob's own
// coordinates, so no window needs to be exposed.
void dragKnob(VolumeKnob* k, int dxPixels)
{
    const QPointF at(2, 2), to(2 + dxPixels, 2);
    // The release below reports no buttons held, as a real release of the only pressed button
    // would.
    QMouseEvent down(QEvent::MouseButtonPress, at, k->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(k, &down);
    QMouseEvent move(QEvent::MouseMove, to, k->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(k, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, k->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(k, &up);
}

}  // namespace

class TestRealMixer : public QObject {
    Q_OBJECT
private slots:
    // The tests need the private sound server that the wrapper script starts.
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through with-pulse.sh"); }

    void mixerHasTheTwoLines()
    {
        clsVolume v(&alsamixer::openDefault, nullptr);
        QVERIFY(v.VolumeExists(1));
        QVERIFY(v.VolumeExists(2));
        QVERIFY(v.MuteExists(1));
        QCOMPARE(v.MinWaveVolume(), 0);
        // This real mixer reports 65536 as the speaker maximum.
        QCOMPARE(v.MaxWaveVolume(), 65536);
    }

    void speakerKnobSetsTheSinkVolume_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("percent");
        // 200 pixels carry the knob past either end of the track, so the sink ends at 0% or 100%.
        QTest::newRow("left end") << -200 << 0;
        QTest::newRow("right end") << 200 << 100;
    }
    void speakerKnobSetsTheSinkVolume()
    {
        QFETCH(int, dx);
        QFETCH(int, percent);
        QWidget face;
        SilentSounds sounds;
        auto* panel = new VolumePanel(&face, &sounds, QString());
        panel->setUp(&alsamixer::openDefault, nullptr);
        panel->showAvailable();
        face.show();
        QVERIFY(panel->knob(0)->isVisible());
        dragKnob(panel->knob(0), dx);
        // QTRY polls, since the server's reported volume can trail the mixer write.
        QTRY_COMPARE(sinkVolumePercent(), percent);
    }

    // A headset becomes the desktop's default after the start: the speaker
    // knob then moves the headset, the old default stays as it was; and the
    // knob works again after the sound server restarted.
    void speakerKnobFollowsTheDefault()
    {
        QWidget face;
        SilentSounds sounds;
        auto* panel = new VolumePanel(&face, &sounds, QString());
        panel->setUp(&alsamixer::openDefault, nullptr);
        panel->showAvailable();
        face.show();
        // First sets the fixture's sink to 100%, so the later check can show it was left alone.
        dragKnob(panel->knob(0), 200);
        QTRY_COMPARE(sinkVolumePercent(), 100);

        // A second null sink becomes the default at 100% after the panel was set up.
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=softphone_headset")}));
        QVERIFY(pactl({QStringLiteral("set-default-sink"), QStringLiteral("softphone_headset")}));
        QVERIFY(
            pactl({QStringLiteral("set-sink-volume"), QStringLiteral("softphone_headset"), QStringLiteral("100%")}));
        // Dragging now must bring the new default to 0, while the first sink stays at 100.
        dragKnob(panel->knob(0), -200);
        QTRY_COMPARE(sinkVolumePercent(QStringLiteral("softphone_headset")), 0);
        QCOMPARE(sinkVolumePercent(), 100);

        // The server restarted: the fixture's own sink is the default again.
        const QString ctl = qEnvironmentVariable("SOFTPHONE_SOUND_SERVER_CTL");
        QCOMPARE(QProcess::execute(ctl, {QStringLiteral("stop")}), 0);
        QCOMPARE(QProcess::execute(ctl, {QStringLiteral("start")}), 0);
        // The volume is raised again, so reaching 0 proves the knob still writes after the
        // restart.
        QVERIFY(pactl({QStringLiteral("set-sink-volume"), QStringLiteral("softphone_sink"), QStringLiteral("100%")}));
        dragKnob(panel->knob(0), -200);
        QTRY_COMPARE(sinkVolumePercent(), 0);
    }
};

QTEST_MAIN(TestRealMixer)
#include "tst_realmixer.moc"
