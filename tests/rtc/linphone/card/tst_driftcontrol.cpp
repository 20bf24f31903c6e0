// The drift control's decisions: what of the audio coming in is played, with
// so much queued ahead of the speaker.
#include "rtc/linphone/card/DriftControl.h"

#include <QTest>

#include <vector>

namespace {

// One call to keep: the queue ahead of the speaker when a frame comes, the frame's size in
// samples, whether it is quiet, and how many of its samples keep must return.
struct Step {
    std::size_t queued;
    std::size_t incoming;
    bool quiet;
    std::size_t kept;  // expected
};

// 8 kHz: 40 ms target, 30 ms slack, 200 ms patience, 150 ms limit.
card::DriftControl::Settings settings()
{
    // All four are sample counts at 8 kHz, 8 per ms: 320 is 40 ms, 240 is 30 ms, 1600 is 200 ms
    // and 1200 is 150 ms.
    card::DriftControl::Settings s;
    s.target = 320;
    s.slack = 240;
    s.patience = 1600;
    s.limit = 1200;
    return s;
}

std::vector<Step> repeat(std::size_t times, const Step& step)
{
    return std::vector<Step>(times, step);
}

// Takes the left vector by value, so chained repeats append to a copy and leave each operand as it
// was.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Needed so QTest::addColumn and QFETCH can carry these vector types.
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(std::vector<std::int16_t>)

class TestDriftControl : public QObject {
    Q_OBJECT

private slots:
    void keeps_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        // 20 ms frames (160 at 8 kHz); `queued` is the queue as a frame comes.
        QTest::newRow("at the target every frame plays") << repeat(20, {320, 160, true, 160});
        QTest::newRow("within the slack every frame plays, though each takes the queue beyond it")
            << repeat(20, {540, 160, true, 160});
        QTest::newRow("too long but loud: played while below the limit") << repeat(20, {700, 160, false, 160});
        // Nine quiet frames of 160 samples still play and the three after them are dropped, so
        // patience ends after 180 ms.
        QTest::newRow("too long and quiet: played until patience runs out, then left out")
            << repeat(9, {700, 160, true, 160}) + repeat(3, {700, 160, true, 0});
        // 620 queued is 300 over the 320 target, so 300 of the 460 incoming are dropped and 160
        // kept.
        QTest::newRow("cut only down to the target")
            << repeat(9, {700, 160, true, 160}) + repeat(1, {620, 460, true, 160});
        QTest::newRow("back within the slack: patience starts again")
            << repeat(9, {700, 160, true, 160}) + repeat(1, {320, 160, true, 160}) + repeat(9, {700, 160, true, 160})
                   + repeat(1, {700, 160, true, 0});
        // 620 is 300 over target, so 100 of 400 are kept; the next overlong quiet frame plays
        // because patience restarted.
        QTest::newRow("once cut down to the target, patience starts again")
            << repeat(9, {700, 160, true, 160}) + repeat(1, {620, 400, true, 100}) + repeat(1, {700, 160, true, 160});
        // 1300 is 980 over target, more than the 160 incoming, so the whole frame is dropped
        // despite being loud.
        QTest::newRow("past the limit even loud audio is cut") << repeat(3, {1300, 160, false, 0});
        QTest::newRow("past the limit only what lies beyond the target is left out")
            << repeat(1, {1300, 1100, false, 120});
        // A zero queue means the speaker ran dry; the 1300-sample burst plays whole, and later
        // 1210 queued leaves 890 to drop from 900, keeping 10.
        QTest::newRow("a burst after the speaker ran dry plays; what comes next is cut down to the target")
            << repeat(1, {0, 1300, false, 1300}) + repeat(1, {1300, 160, false, 0}) + repeat(1, {1210, 900, false, 10});
        QTest::newRow("after the speaker ran dry what comes is played") << repeat(5, {0, 160, false, 160});
    }
    void keeps()
    {
        QFETCH(std::vector<Step>, steps);
        card::DriftControl drift(settings());
        std::uint64_t leftOut = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const std::size_t kept = drift.keep(s.queued, s.incoming, s.quiet);
            QVERIFY2(kept == s.kept,
                     qPrintable(QStringLiteral("step %1: kept %2, expected %3").arg(i).arg(kept).arg(s.kept)));
            // Tallies what each step dropped, for comparison with the control's own count of
            // everything left out.
            leftOut += s.incoming - kept;
        }
        QCOMPARE(drift.leftOut(), leftOut);
    }

    void quiet_data()
    {
        QTest::addColumn<std::vector<std::int16_t>>("samples");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("silence") << std::vector<std::int16_t>(160, 0) << true;
        QTest::newRow("faint hiss") << std::vector<std::int16_t>{100, -120, 80, -60, 150, -90} << true;
        QTest::newRow("speech") << std::vector<std::int16_t>{3000, -2500, 1800, -4000, 2200, -1500} << false;
        // Only the last 20 of 160 samples are loud, yet the frame must count as not quiet.
        QTest::newRow("a word starting in silence") << [] {
            std::vector<std::int16_t> v(160, 0);
            for (std::size_t i = 140; i < v.size(); ++i)
                v[i] = i % 2 ? 8000 : -8000;
            return v;
        }() << false;
        // An empty frame counts as quiet.
        QTest::newRow("nothing") << std::vector<std::int16_t>{} << true;
    }
    void quiet()
    {
        QFETCH(std::vector<std::int16_t>, samples);
        QFETCH(bool, quiet);
        QCOMPARE(card::DriftControl::quiet(samples.data(), samples.size()), quiet);
    }
};

QTEST_GUILESS_MAIN(TestDriftControl)
#include "tst_driftcontrol.moc"
