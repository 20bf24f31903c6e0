/*
 * Tests the frmTuning sound wizard against FakeTuning, which stands in for the engine's IRTCTuning
 * and records each tone, meter start and applied choice. The wizard fills its boxes from
 * devices(), preselects from current(), plays a test tone and runs a level meter through the fake
 * while open, and calls apply only when accepted. The tests drive it from the keyboard and check
 * the recorded calls.
 */
#include "audio/frmTuning.h"
#include "tests/support/UserInput.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

// The engine's side of the wizard, as the dialog sees it.
class FakeTuning final : public rtc::IRTCTuning {
public:
    QVector<rtc::SoundDevice> devices() override
    {
        // Each device is an id, a name and two flags. The boxes show the first flag as playback
        // (speaker and ringer lists) and the second as capture (microphone list), so Headset
        // appears in all three.
        return {{"spk", "Speakers", true, false}, {"hs", "Headset", true, true}, {"mic", "Microphone", false, true}};
    }
    // Order is playback, capture, ring, which preselects Headset, Microphone and Speakers in the
    // three boxes.
    rtc::SoundChoice current() override { return {"hs", "mic", "spk"}; }
    bool playTestTone(const QString& id) override
    {
        tones.append(id);
        return true;
    }
    // The handler is kept so a test can push levels into the dialog as the engine would.
    bool startLevelMeter(const QString& captureId, LevelHandler onLevel) override
    {
        meters.append(captureId);
        level = std::move(onLevel);
        return true;
    }
    // Clearing the handler is how a test sees that the meter stopped.
    void stopLevelMeter() override { level = nullptr; }
    void apply(const rtc::SoundChoice& choice) override { applied.append(choice); }

    QStringList tones;
    QStringList meters;  // the microphones the level was read from, in order
    LevelHandler level;  // set while a meter runs
    QVector<rtc::SoundChoice> applied;
};

// Reads a combo box's item texts in order.
QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

}  // namespace

class TestFrmTuning : public QObject {
    Q_OBJECT
private slots:
    void listsWhatEachDeviceCanDo()
    {
        FakeTuning tuning;
        frmTuning wizard(tuning);
        QCOMPARE(items(wizard.speaker()), (QStringList{"Speakers", "Headset"}));
        QCOMPARE(items(wizard.microphone()), (QStringList{"Headset", "Microphone"}));
        QCOMPARE(items(wizard.ringer()), (QStringList{"Speakers", "Headset"}));
        QCOMPARE(wizard.speaker()->currentText(), QStringLiteral("Headset"));
        QCOMPARE(wizard.microphone()->currentText(), QStringLiteral("Microphone"));
        QCOMPARE(wizard.ringer()->currentText(), QStringLiteral("Speakers"));
    }

    // Chosen with the keyboard as a person would: arrows in each box, Space on
    // the test button, Enter for OK.
    void choosesTestsAndApplies()
    {
        FakeTuning tuning;
        frmTuning wizard(tuning);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        // Focus starts in the speaker box, on Headset.
        QCOMPARE(QApplication::focusWidget(), wizard.speaker());

        // Up moves from Headset to the item above it, Speakers.
        userinput::key(&wizard, Qt::Key_Up);  // Speakers
        userinput::key(&wizard, Qt::Key_Tab);
        // Tab reaches the test button, and Space plays the tone on the speaker just chosen.
        userinput::key(&wizard, Qt::Key_Space);
        QCOMPARE(tuning.tones, QStringList{"spk"});
        userinput::key(&wizard, Qt::Key_Tab);
        // Tab reaches the microphone box, where Up moves from Microphone to Headset.
        userinput::key(&wizard, Qt::Key_Up);  // Headset
        userinput::key(&wizard, Qt::Key_Tab);
        userinput::key(&wizard, Qt::Key_Down);  // Headset
        // Tab reaches the ringer box, where Down moved from Speakers to Headset; nothing is
        // applied until the dialog is accepted.
        QVERIFY(tuning.applied.isEmpty());
        userinput::key(&wizard, Qt::Key_Return);

        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        // Accepting applies the three choices once, in one call.
        QCOMPARE(tuning.applied.size(), 1);
        QCOMPARE(tuning.applied.first().playback, QStringLiteral("spk"));
        QCOMPARE(tuning.applied.first().capture, QStringLiteral("hs"));
        QCOMPARE(tuning.applied.first().ring, QStringLiteral("hs"));
        QCOMPARE(wizard.choice().capture, QStringLiteral("hs"));
    }

    void cancelAppliesNothing()
    {
        FakeTuning tuning;
        frmTuning wizard(tuning);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        // The changed speaker choice is dropped on Escape.
        userinput::key(&wizard, Qt::Key_Up);
        userinput::key(&wizard, Qt::Key_Escape);
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        QVERIFY(tuning.applied.isEmpty());
    }

    // The meter follows the chosen microphone and stops with the dialog, so the
    // engine never calls back into a closed wizard.
    void levelFollowsTheMicrophone()
    {
        // The fake outlives the wizard, so after the block it can show the meter was stopped by
        // the wizard's destruction.
        FakeTuning tuning;
        {
            frmTuning wizard(tuning);
            // The meter starts in the constructor on the preselected microphone.
            QCOMPARE(tuning.meters, QStringList{"mic"});
            QVERIFY(tuning.level);
            tuning.level(37);
            QCOMPARE(wizard.level()->value(), 37);
            // Two Tabs pass the speaker box's test button to reach the microphone box.
            userinput::key(&wizard, Qt::Key_Tab);
            userinput::key(&wizard, Qt::Key_Tab);
            userinput::key(&wizard, Qt::Key_Up);  // Headset
            // Choosing another microphone restarts the meter on it and resets the bar to 0.
            QCOMPARE(tuning.meters, (QStringList{"mic", "hs"}));
            QCOMPARE(wizard.level()->value(), 0);
        }
        QVERIFY(!tuning.level);
    }
};

QTEST_MAIN(TestFrmTuning)
#include "tst_frmtuning.moc"
