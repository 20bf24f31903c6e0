// Filling the gap of a lost packet: what a listener would notice is a made-up
// stretch unlike the voice it replaces, a click where it starts or ends, or a
// buzz or noise where there was none.
#include "rtc/linphone/codec/LossConcealment.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using codec::LossConcealment;
constexpr std::size_t kFrame = LossConcealment::kFrame;

// A voiced sound: a few harmonics of one period (in samples at 8 kHz; a
// period of no whole number of samples drifts against its repetition).
std::vector<std::int16_t> voiced(double period, std::size_t length)
{
    std::vector<std::int16_t> v(length);
    const double w = 2.0 * M_PI / period;
    for (std::size_t n = 0; n < length; ++n) {
        const double x = static_cast<double>(n);
        v[n] = static_cast<std::int16_t>(6000.0 * std::sin(w * x) + 3000.0 * std::sin(2 * w * x + 0.5)
                                         + 1500.0 * std::sin(3 * w * x + 1.0));
    }
    return v;
}

// A voice gliding in pitch (from `from` to `to` samples a period): what
// comes back after a gap no longer lines up with the period repeated.
std::vector<std::int16_t> gliding(double from, double to, std::size_t length)
{
    std::vector<std::int16_t> v(length);
    double phase = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double period = from + (to - from) * static_cast<double>(n) / static_cast<double>(length);
        phase += 2.0 * M_PI / period;
        v[n] = static_cast<std::int16_t>(6000.0 * std::sin(phase) + 3000.0 * std::sin(2 * phase + 0.5)
                                         + 1500.0 * std::sin(3 * phase + 1.0));
    }
    return v;
}

double energy(const std::int16_t* v, std::size_t n)
{
    double e = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        e += static_cast<double>(v[i]) * v[i];
    return e;
}

// Runs `signal` through in 10 ms frames, the frames in `lost` made up instead.
std::vector<std::int16_t> played(const std::vector<std::int16_t>& signal, const std::vector<std::size_t>& lost)
{
    LossConcealment plc;
    std::vector<std::int16_t> out(signal);
    for (std::size_t f = 0; f * kFrame + kFrame <= out.size(); ++f) {
        std::int16_t* frame = out.data() + f * kFrame;
        if (std::find(lost.begin(), lost.end(), f) != lost.end())
            plc.conceal(frame, kFrame);
        else
            plc.good(frame, kFrame);
    }
    return out;
}

// The played signal where `signal` is at `n` (what comes out is late by the look back).
std::int16_t at(const std::vector<std::int16_t>& out, std::size_t n)
{
    return out[n + LossConcealment::kDelay];
}

}  // namespace

class TestLossConcealment : public QObject {
    Q_OBJECT

private slots:
    void speechComesThroughUnchanged()
    {
        const std::vector<std::int16_t> signal = voiced(73, 40 * kFrame);
        const std::vector<std::int16_t> out = played(signal, {});
        for (std::size_t n = 0; n + LossConcealment::kDelay < signal.size(); ++n)
            QCOMPARE(at(out, n), signal[n]);
    }

    // A packet of 20 ms lost in a steady vowel: the two frames made up carry
    // on the voice (at its pitch, in phase), from 200 Hz down to 67 Hz.
    void gapContinuesTheVoice_data()
    {
        QTest::addColumn<int>("period");
        QTest::newRow("200 Hz") << 40;
        QTest::newRow("140 Hz") << 57;
        QTest::newRow("100 Hz") << 80;
        QTest::newRow("71 Hz") << 113;
    }
    void gapContinuesTheVoice()
    {
        QFETCH(int, period);
        const std::vector<std::int16_t> signal = voiced(period, 30 * kFrame);
        const std::vector<std::int16_t> out = played(signal, {20, 21});
        // The first 10 ms made up, against what was lost (the second is fading).
        const std::size_t start = 20 * kFrame;
        double error = 0.0;
        for (std::size_t n = start; n < start + kFrame; ++n) {
            const double d = static_cast<double>(at(out, n)) - signal[n];
            error += d * d;
        }
        const double snr = 10.0 * std::log10(energy(signal.data() + start, kFrame) / std::max(error, 1.0));
        QVERIFY2(snr > 15.0, qPrintable(QStringLiteral("made-up audio %1 dB from the voice").arg(snr, 0, 'f', 1)));
    }

    // No click where the gap starts, where a period is added, or where the
    // voice comes back (having moved on in pitch): a seam shows as a bend
    // sharper than any in the voice (its largest second difference).
    void seamsAreSmooth_data()
    {
        QTest::addColumn<double>("endPeriod");
        QTest::addColumn<int>("lostFrames");
        for (double end : {70.0, 55.0})
            for (int lost : {1, 2, 4})
                QTest::addRow("gliding to a period of %.0f, %d frames lost", end, lost) << end << lost;
    }
    void seamsAreSmooth()
    {
        QFETCH(double, endPeriod);
        QFETCH(int, lostFrames);
        const std::vector<std::int16_t> signal = gliding(80, endPeriod, 40 * kFrame);
        const auto bend = [](const std::vector<std::int16_t>& v, std::size_t n) {
            return std::abs(v[n] - 2 * v[n - 1] + v[n - 2]);
        };
        int sharpest = 0;
        for (std::size_t n = 2; n < signal.size(); ++n)
            sharpest = std::max(sharpest, bend(signal, n));
        std::vector<std::size_t> lost;
        for (int f = 0; f < lostFrames; ++f)
            lost.push_back(20 + static_cast<std::size_t>(f));
        const std::vector<std::int16_t> out = played(signal, lost);
        for (std::size_t n = 18 * kFrame; n < 30 * kFrame; ++n)
            QVERIFY2(bend(out, n) <= sharpest * 5 / 4,
                     qPrintable(QStringLiteral("a bend of %1 at %2 (the voice's sharpest: %3)")
                                    .arg(bend(out, n))
                                    .arg(n)
                                    .arg(sharpest)));
    }

    // A long gap fades instead of buzzing on one period: quieter every 10 ms
    // from the second on, silent after 60 ms, and the voice comes back whole.
    void longGapFadesOut()
    {
        const std::vector<std::int16_t> signal = voiced(80, 40 * kFrame);
        std::vector<std::size_t> lost;
        for (std::size_t f = 20; f < 28; ++f)
            lost.push_back(f);
        const std::vector<std::int16_t> out = played(signal, lost);
        double previous = energy(&out[20 * kFrame + LossConcealment::kDelay], kFrame);
        for (std::size_t f = 21; f < 26; ++f) {
            const double e = energy(&out[f * kFrame + LossConcealment::kDelay], kFrame);
            QVERIFY2(e < previous, qPrintable(QStringLiteral("frame %1 no quieter").arg(f)));
            previous = e;
        }
        for (std::size_t f = 26; f < 28; ++f)
            QCOMPARE(energy(&out[f * kFrame + LossConcealment::kDelay], kFrame), 0.0);
        for (std::size_t n = 30 * kFrame; n < 39 * kFrame; ++n)
            QCOMPARE(at(out, n), signal[n]);
    }

    void silenceStaysSilent()
    {
        const std::vector<std::int16_t> silence(30 * kFrame, 0);
        const std::vector<std::int16_t> out = played(silence, {10, 11, 15});
        QCOMPARE(energy(out.data(), out.size()), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestLossConcealment)
#include "tst_lossconcealment.moc"
