/*
 * Tests VolumePanel on a fake mixer and a RecordingSounds player, through the Panel helper. Panel
 * builds a face widget and a panel parented to it, start() sets the mixer up before showing, and
 * drag() sends real mouse events to the knob's window. Knob positions are in twips, 15 to a pixel:
 * a knob starts at 120 twips, with a 50-twip half width over an 885-twip track. The tests cover
 * that geometry, the rounding of levels, the mixer writes from drags, the release sound and which
 * sliders show.
 */
#include "tests/support/FakeMixer.h"
#include "audio/SliderGeometry.h"
#include "tests/support/UserInput.h"
#include "audio/VolumeKnob.h"
#include "audio/VolumePanel.h"
#include "audio/clsVolume.h"
#include "sound/ISoundPlayer.h"

#include <QLabel>
#include <QTest>

using mixer::ComponentType;

namespace {

// play and playIfQuiet are recorded apart, so a test can tell a sound that would cut off another
// from one that waits for quiet.
class RecordingSounds final : public ISoundPlayer {
public:
    void prepare(const QString& path) override { prepared.append(path); }
    void play(const QString& name) override { cutting.append(name); }
    void playIfQuiet(const QString& name) override { played.append(name); }
    QStringList prepared;
    QStringList played;
    QStringList cutting;  // plays that would cut off another sound: none from the knobs
};

// face owns the panel through its parent, so the panel goes with face.
struct Panel {
    QWidget face;
    fake::FakeMixerState mixer = fake::FakeMixerState::speakersAndMic();
    RecordingSounds sounds;
    VolumePanel* panel = nullptr;

    Panel()
    {
        face.resize(298, 394);
        panel = new VolumePanel(&face, &sounds, QStringLiteral("/opt/softphone/ding.wav"));
    }
    // setUp must come before showAvailable, since what shows depends on the lines the mixer has.
    void start()
    {
        panel->setUp(mixer.opener(), nullptr);
        panel->showAvailable();
        face.show();
    }
    // Drags knob i by dxPixels at a point of the window: press, a second button if
    // held says so, one move, and the releases.
    void drag(int i, int dxPixels, Qt::MouseButton press = Qt::LeftButton, Qt::MouseButtons held = Qt::LeftButton)
    {
        VolumeKnob* k = panel->knob(i);
        QWindow* window = userinput::handleOf(k);
        // The knob point is mapped into window coordinates, because the QTest events go to the
        // window.
        const QPoint from = userinput::inWindow(k, QPoint(2, 2));
        const QPoint to = from + QPoint(dxPixels, 0);
        // extra holds the held buttons other than the pressed one. They are pressed after the
        // first button and released before it, so the move sees them all held.
        const Qt::MouseButtons extra = held & ~Qt::MouseButtons(press);
        QTest::mousePress(window, press, Qt::NoModifier, from);
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (extra & b)
                QTest::mousePress(window, b, Qt::NoModifier, from);
        QTest::mouseMove(window, to);
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (extra & b)
                QTest::mouseRelease(window, b, Qt::NoModifier, to);
        QTest::mouseRelease(window, press, Qt::NoModifier, to);
    }
};

}  // namespace

class TestVolumePanel : public QObject {
    Q_OBJECT
private slots:
    void geometryOfTheDesign()
    {
        Panel p;
        p.start();
        const SliderGeometry& g = p.panel->geometry();
        QCOMPARE(g.halfKnob, 50);
        QCOMPARE(g.trackLeft, 0);
        QCOMPARE(g.trackRight, 885);
        QCOMPARE(g.trackWidth, 885);
        QCOMPARE(g.edge, QRect(QPoint(0, 0), QPoint(6, 6)));
        // The knob's left edge is clamped to [-halfKnob, trackRight - halfKnob], which is -50 to
        // 835.
        QCOMPARE(g.clampLeft(-500), -50);
        QCOMPARE(g.clampLeft(5000), 835);
        // The level is (left + halfKnob) * maximum / trackWidth: -50 gives 0 and 835 gives 885 *
        // 65535 / 885 = 65535.
        QCOMPARE(g.level(0, -50).value(), 0);
        QCOMPARE(g.level(0, 835).value(), 65535);  // the whole range
        // Knob 2 has no level from the geometry.
        QVERIFY(!g.level(2, 0));
    }

    void roundingHalfToEven_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("knobLeft");
        QTest::addColumn<int>("level");
        // 1770 / 885 = 2 per twip; 885 / 885 = 1; 442.5 / 885 = 0.5 per twip.
        QTest::newRow("scale 2") << 1770 << 0 << 100;
        QTest::newRow("scale 0.5, 25.5 -> 26") << 885 / 2 << 1 << 26;
        QTest::newRow("scale 0.5, 24.5 -> 24") << 885 / 2 << -1 << 24;
    }
    void roundingHalfToEven()
    {
        QFETCH(int, maximum);
        QFETCH(int, knobLeft);
        QFETCH(int, level);
        Panel p;
        p.mixer.lines[ComponentType::Speakers].maximum = maximum;
        p.start();
        // 442 / 885 is a little under 0.5, so use the exact half for the table's odd rows.
        SliderGeometry g = p.panel->geometry();
        // 885 / 2 is 442 in integers, so the scale is set to exactly 0.5 here.
        if (maximum == 885 / 2)
            g.speakerScale = 0.5f;
        QCOMPARE(g.level(0, knobLeft).value(), level);
    }

    void draggingTheKnobs_data()
    {
        QTest::addColumn<int>("knob");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("speaker");
        QTest::addColumn<int>("mic");
        // 200 px is 3000 twips, past either end, so the knob stops at 835 or -50.
        QTest::newRow("speaker to the right end") << 0 << 200 << 835 << 65535 << 0;
        QTest::newRow("speaker to the left end") << 0 << -200 << -50 << 0 << 0;
        // 10 px is 150 twips from the start at 120, giving 270, and 320 * 65535 / 885 = 23696.27
        // truncates to 23696.
        QTest::newRow("speaker by 10 px") << 0 << 10 << 270 << 23696 << 0;  // (270 + 50) * 65535 / 885
        QTest::newRow("mic stops like the speaker") << 1 << -200 << -50 << 0 << 0;
        QTest::newRow("mic to the right end") << 1 << 200 << 835 << 0 << 65535;
    }
    void draggingTheKnobs()
    {
        QFETCH(int, knob);
        QFETCH(int, dx);
        QFETCH(int, left);
        QFETCH(int, speaker);
        QFETCH(int, mic);
        Panel p;
        p.start();
        p.drag(knob, dx);
        QCOMPARE(p.panel->knob(knob)->leftTwips(), left);
        // The pixel position rounds twips / 15 half away from zero: 270 gives 277 / 15 = 18, and
        // -50 gives -(57 / 15) = -3.
        QCOMPARE(p.panel->knob(knob)->pos().x(), left >= 0 ? (left + 7) / 15 : -((-left + 7) / 15));
        QCOMPARE(p.mixer.lines[ComponentType::Speakers].level, speaker);
        QCOMPARE(p.mixer.lines[ComponentType::Microphone].level, mic);
    }

    void onlyTheLeftButtonAloneDrags_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("held");
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton);
        QTest::newRow("left and right") << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton);
    }
    void onlyTheLeftButtonAloneDrags()
    {
        QFETCH(int, press);
        QFETCH(int, held);
        Panel p;
        p.start();
        p.drag(0, 30, static_cast<Qt::MouseButton>(press), static_cast<Qt::MouseButtons>(held));
        // Neither drag moves the knob from its 120-twip start or writes the mixer.
        QCOMPARE(p.panel->knob(0)->leftTwips(), 120);
        QCOMPARE(p.mixer.lines[ComponentType::Speakers].writes, 0);
    }

    void onlyTheSpeakerKnobRings()
    {
        Panel p;
        p.start();
        // Read ahead when the sliders are set up: the first release sounds at once.
        QCOMPARE(p.sounds.prepared, QStringList{"/opt/softphone/ding.wav"});
        QVERIFY(p.sounds.played.isEmpty());
        // A release sounds even when the knob was not moved.
        p.drag(0, 0);  // press and release without moving
        QCOMPARE(p.sounds.played, QStringList{"/opt/softphone/ding.wav"});
        p.drag(1, 5);
        // The microphone knob's release adds nothing, and a right-button release on the speaker
        // knob does, giving two plays.
        p.drag(0, 0, Qt::RightButton, Qt::RightButton);  // any button
        QCOMPARE(p.sounds.played.size(), 2);
        // Every knob sound went through playIfQuiet.
        QVERIFY(p.sounds.cutting.isEmpty());
        // By these expectations, releases at indices 0 and 2 sound and those at 1 and 4 do not.
        QVERIFY(releasePlaysSound(0) && releasePlaysSound(2));
        QVERIFY(!releasePlaysSound(1) && !releasePlaysSound(4));
    }

    void slidersShowOnlyWhereTheMixerHasTheLine_data()
    {
        QTest::addColumn<bool>("speakers");
        QTest::addColumn<bool>("mic");
        QTest::newRow("both") << true << true;
        QTest::newRow("no microphone") << true << false;
        QTest::newRow("no mixer lines") << false << false;
    }
    void slidersShowOnlyWhereTheMixerHasTheLine()
    {
        QFETCH(bool, speakers);
        QFETCH(bool, mic);
        Panel p;
        // The default speaker and microphone lines are removed first, so each row adds only its
        // own.
        p.mixer.lines.clear();
        if (speakers)
            p.mixer.lines[ComponentType::Speakers] = fake::FakeLine{};
        if (mic)
            p.mixer.lines[ComponentType::Microphone] = fake::FakeLine{};
        p.start();
        QCOMPARE(p.panel->knob(0)->isVisible(), speakers);
        QCOMPARE(p.panel->track(0)->isVisible(), speakers);
        QCOMPARE(p.panel->knob(1)->isVisible(), mic);
        // The frames show whatever lines the mixer has.
        QVERIFY(p.panel->frame(0)->isVisible() && p.panel->frame(1)->isVisible());
    }

    void releasedMixerWritesNothing()
    {
        Panel p;
        p.start();
        // After releaseMixer, a drag still runs but leaves the mixer's write count at 0.
        p.panel->releaseMixer();
        p.drag(0, 20);
        QCOMPARE(p.mixer.lines[ComponentType::Speakers].writes, 0);
    }
};

QTEST_MAIN(TestVolumePanel)
#include "tst_volumepanel.moc"
