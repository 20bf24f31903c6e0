// Our G.711 decoder in the media library's own clockwork: a packet of 20 ms
// comes every other tick of 10 ms, some never come, and what leaves the
// decoder must keep up with the clock tick by tick, the gaps filled with the
// voice as they pass (a tick late at most, not after the next packet), and
// every packet heard where it belongs.
#include "rtc/linphone/codec/G711Decoder.h"

#include "rtc/linphone/codec/G711.h"
#include "rtc/linphone/codec/LossConcealment.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>
#include <ortp/ortp.h>

#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr int kPackets = 24;
constexpr std::size_t kPacket = 160;  // 20 ms
constexpr std::size_t kTick = 80;     // 10 ms

std::uint8_t linearToUlaw(int sample)
{
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(std::abs(sample), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::uint8_t toneAt(std::size_t n)
{
    return linearToUlaw(static_cast<int>(8000.0 * std::sin(2.0 * M_PI * 130.0 * static_cast<double>(n) / 8000.0)));
}

// A 130 Hz tone (its period divides neither 10 nor 20 ms, so that sound heard
// a tick early or late shows), packet by packet with the sender's timestamps,
// every other tick; the packets in `lost` never come, those in `late` come a tick late.
// After the first, each packet comes `early` ticks before its time (the
// sender's clock and ours in another phase), and with `shiftAtLoss` one tick
// earlier still for every packet lost before it (the phase moving just as a
// packet is lost).
struct Source {
    std::set<int> lost;
    std::set<int> late;
    int early = 0;
    bool shiftAtLoss = false;
    std::atomic<int> ticks{0};
    int sent = 0;
};

void sourceProcess(MSFilter* f)
{
    auto* const s = static_cast<Source*>(f->data);
    const int tick = s->ticks++;
    if (s->sent >= kPackets)
        return;
    int due = 2 * s->sent;
    if (s->sent > 0)
        due -= s->early;
    if (s->shiftAtLoss)
        due -= static_cast<int>(std::distance(s->lost.begin(), s->lost.lower_bound(s->sent)));
    if (s->late.count(s->sent))
        ++due;
    if (tick < due)
        return;
    const int packet = s->sent++;
    if (s->lost.count(packet))
        return;
    mblk_t* const m = allocb(kPacket, 0);
    const std::size_t first = static_cast<std::size_t>(packet) * kPacket;
    mblk_set_timestamp_info(m, static_cast<std::uint32_t>(first));
    for (std::size_t i = 0; i < kPacket; ++i)
        *m->b_wptr++ = toneAt(first + i);
    ms_queue_put(f->outputs[0], m);
}

// What left the decoder, as of each tick.
struct Sink {
    std::mutex mutex;
    std::vector<std::size_t> totalByTick;  // samples received up to and including each tick
    std::vector<std::int16_t> samples;
};

void sinkProcess(MSFilter* f)
{
    auto* const s = static_cast<Sink*>(f->data);
    const std::lock_guard<std::mutex> lock(s->mutex);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        const auto* p = reinterpret_cast<const std::int16_t*>(m->b_rptr);
        s->samples.insert(s->samples.end(), p, p + (m->b_wptr - m->b_rptr) / 2);
        freemsg(m);
    }
    s->totalByTick.push_back(s->samples.size());
}

MSFilterDesc kSourceDesc = {MS_FILTER_PLUGIN_ID,
                            "TestPacketSource",
                            "packets",
                            MS_FILTER_OTHER,
                            nullptr,
                            0,
                            1,
                            nullptr,
                            nullptr,
                            sourceProcess,
                            nullptr,
                            nullptr,
                            nullptr,
                            0};
MSFilterDesc kSinkDesc = {
    MS_FILTER_PLUGIN_ID, "TestSampleSink", "samples", MS_FILTER_OTHER, nullptr,          1, 0, nullptr, nullptr,
    sinkProcess,         nullptr,          nullptr,   nullptr,         MS_FILTER_IS_PUMP};

double rms(const std::int16_t* v, std::size_t n)
{
    double e = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        e += static_cast<double>(v[i]) * v[i];
    return std::sqrt(e / static_cast<double>(n));
}

}  // namespace

Q_DECLARE_METATYPE(std::set<int>)

class TestG711Decoder : public QObject {
    Q_OBJECT

    // Source, our decoder and sink on the media library's ticker, until every
    // packet had its time.
    static bool run(Source& source, Sink& sink)
    {
        MSFactory* const factory = ms_factory_new();
        codec::install(factory);
        MSFilterDesc* const chosen = ms_factory_get_decoder(factory, "pcmu");
        if (!chosen || std::strcmp(chosen->name, "SoftphoneUlawDec") != 0) {
            ms_factory_destroy(factory);
            return false;
        }
        MSFilter* const src = ms_factory_create_filter_from_desc(factory, &kSourceDesc);
        MSFilter* const decoder = ms_factory_create_decoder(factory, "pcmu");
        MSFilter* const dst = ms_factory_create_filter_from_desc(factory, &kSinkDesc);
        src->data = &source;
        dst->data = &sink;
        ms_filter_link(src, 0, decoder, 0);
        ms_filter_link(decoder, 0, dst, 0);
        MSTicker* const ticker = ms_ticker_new();
        ms_ticker_attach(ticker, src);
        const bool done = QTest::qWaitFor([&source] { return source.ticks.load() >= 2 * kPackets + 2; }, 5000);
        ms_ticker_detach(ticker, src);
        ms_ticker_destroy(ticker);
        ms_filter_unlink(src, 0, decoder, 0);
        ms_filter_unlink(decoder, 0, dst, 0);
        ms_filter_destroy(src);
        ms_filter_destroy(decoder);
        ms_filter_destroy(dst);
        ms_factory_destroy(factory);
        return done;
    }

private slots:
    void initTestCase() { ortp_init(); }

    // Every packet is heard where it belongs, however the packets' phase
    // moves: when it moves a tick earlier just as one is lost, the packet
    // after it finds half the gap filled by the ticks, and the rest is filled
    // before it; a packet a tick late is waited for, not played after a fill.
    void everyPacketIsHeardWhereItBelongs_data()
    {
        QTest::addColumn<std::set<int>>("lost");
        QTest::addColumn<std::set<int>>("late");
        QTest::newRow("one lost, the next a tick early") << std::set<int>{8} << std::set<int>{};
        QTest::newRow("two in a row, the next two ticks early") << std::set<int>{8, 9} << std::set<int>{};
        QTest::newRow("two apart, each next a tick early") << std::set<int>{5, 15} << std::set<int>{};
        QTest::newRow("one a tick late") << std::set<int>{} << std::set<int>{8};
        QTest::newRow("two a tick late, apart") << std::set<int>{} << std::set<int>{5, 15};
    }
    void everyPacketIsHeardWhereItBelongs()
    {
        QFETCH(std::set<int>, lost);
        QFETCH(std::set<int>, late);
        Source source;
        source.lost = lost;
        source.late = late;
        source.shiftAtLoss = true;
        Sink sink;
        QVERIFY(run(source, sink));
        QVERIFY(sink.samples.size() >= kPackets * kPacket + codec::LossConcealment::kDelay);
        // The end of every packet that came, where it belongs: the
        // concealment's look back later than it was sent, no more. Past the
        // seam where speech comes back after a gap; not before a gap, whose
        // first made-up quarter period blends into the end of the packet.
        constexpr std::size_t kPastTheSeam = 130;
        for (int packet = 1; packet + 1 < kPackets; ++packet) {
            if (lost.count(packet) || lost.count(packet + 1))
                continue;
            const std::size_t first = static_cast<std::size_t>(packet) * kPacket;
            for (std::size_t i = kPastTheSeam; i < kPacket; ++i) {
                const std::int16_t heard = sink.samples[first + i + codec::LossConcealment::kDelay];
                const std::int16_t sent = codec::ulawToLinear(toneAt(first + i));
                QVERIFY2(heard == sent, qPrintable(QStringLiteral("packet %1, sample %2: %3 where %4 was sent")
                                                       .arg(packet)
                                                       .arg(i)
                                                       .arg(heard)
                                                       .arg(sent)));
            }
        }
    }

    void keepsUpWithTheClock_data()
    {
        QTest::addColumn<std::set<int>>("lost");
        QTest::addColumn<int>("early");
        QTest::newRow("every packet") << std::set<int>{} << 0;
        QTest::newRow("one lost") << std::set<int>{8} << 0;
        QTest::newRow("two apart") << std::set<int>{5, 15} << 0;
        QTest::newRow("three in a row") << std::set<int>{10, 11, 12} << 0;
        QTest::newRow("a tick early, every packet") << std::set<int>{} << 1;
        QTest::newRow("a tick early, one lost") << std::set<int>{8} << 1;
        QTest::newRow("a tick early, three in a row") << std::set<int>{10, 11, 12} << 1;
    }
    void keepsUpWithTheClock()
    {
        QFETCH(std::set<int>, lost);
        QFETCH(int, early);
        Source source;
        source.lost = lost;
        source.early = early;
        Sink sink;
        QVERIFY(run(source, sink));

        // Beyond what the packets' phase puts ahead, every tick has its 10 ms
        // out, gaps or not, but for a gap's first tick, which waits for a
        // packet a tick late (the next fills the gap up), and never more than
        // a packet more.
        const std::vector<std::size_t>& total = sink.totalByTick;
        QVERIFY(total.size() >= static_cast<std::size_t>(2 * kPackets));
        const auto ahead = static_cast<std::size_t>(early) * kTick;
        for (std::size_t tick = 0; tick + 1 < static_cast<std::size_t>(2 * kPackets); ++tick) {
            QVERIFY2(total[tick] >= tick * kTick + ahead && total[tick] <= tick * kTick + kPacket + ahead,
                     qPrintable(QStringLiteral("tick %1: %2 samples out").arg(tick).arg(total[tick])));
        }
        // Where packets were lost, the tone goes on (the decoder's look back
        // delays it by a few milliseconds; the first 10 ms of a gap are at
        // full strength).
        const double tone = rms(sink.samples.data() + kPacket, kPacket);
        for (int packet : lost) {
            if (lost.count(packet - 1))
                continue;
            const double filled = rms(sink.samples.data() + static_cast<std::size_t>(packet) * kPacket + 40, kTick);
            QVERIFY2(filled > tone * 0.7,
                     qPrintable(
                         QStringLiteral("packet %1 filled at %2 of the tone's %3").arg(packet).arg(filled).arg(tone)));
        }
    }
};

QTEST_GUILESS_MAIN(TestG711Decoder)
#include "tst_g711decoder.moc"
