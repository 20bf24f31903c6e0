// The desktop card in the media library's own clockwork, on a real PulseAudio
// (with-pulse.sh): a call's reader and writer made from the "Default" card, a
// tone written through the writer and the reader's recording counted, on one
// ticker. The reader's recording sets the ticker's pace, and the connections
// are run by the ticks alone: the tone must come out of the server's sink and
// the recording must keep up with the wall clock.
#include "rtc/linphone/card/DesktopCard.h"
#include "tests/support/TestSinkRecorder.h"
#include "tests/support/ToneShare.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <ortp/ortp.h>

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 8000;
constexpr double kToneHz = 700.0;

// 10 ms of a tone on every tick.
struct Tone {
    std::size_t at = 0;
};

void toneProcess(MSFilter* f)
{
    auto* const t = static_cast<Tone*>(f->data);
    constexpr std::size_t tick = kRate / 100;
    mblk_t* const m = allocb(tick * sizeof(std::int16_t), 0);
    for (std::size_t i = 0; i < tick; ++i, ++t->at) {
        const double x = 8000.0 * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(t->at) / kRate);
        const auto sample = static_cast<std::int16_t>(x);
        std::memcpy(m->b_wptr, &sample, sizeof sample);
        m->b_wptr += sizeof sample;
    }
    ms_queue_put(f->outputs[0], m);
}

// Counts what the reader recorded.
void countProcess(MSFilter* f)
{
    auto* const frames = static_cast<std::atomic<std::size_t>*>(f->data);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        *frames += static_cast<std::size_t>(m->b_wptr - m->b_rptr) / sizeof(std::int16_t);
        freemsg(m);
    }
}

MSFilterDesc kToneDesc = {MS_FILTER_PLUGIN_ID, "TestTone", "tone",  MS_FILTER_OTHER, nullptr, 0, 1, nullptr, nullptr,
                          toneProcess,         nullptr,    nullptr, nullptr,         0};
MSFilterDesc kCountDesc = {MS_FILTER_PLUGIN_ID, "TestCount", "count", MS_FILTER_OTHER, nullptr, 1, 0, nullptr, nullptr,
                           countProcess,        nullptr,     nullptr, nullptr,         0};

MSSndCard* defaultCard(MSFactory* factory)
{
    for (const bctbx_list_t* i = ms_snd_card_manager_get_list(ms_factory_get_snd_card_manager(factory)); i;
         i = i->next) {
        auto* const c = static_cast<MSSndCard*>(i->data);
        if (std::strcmp(c->desc->driver_type, "Desktop") == 0 && std::strcmp(c->name, card::defaultCardName()) == 0)
            return c;
    }
    return nullptr;
}

}  // namespace

class TestDesktopCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ortp_init(); }

    void callSoundRunsOnTheMediaClock()
    {
        MSFactory* const factory = ms_factory_new_with_voip();
        QVERIFY2(card::install(factory), "no PulseAudio (run through with-pulse.sh)");
        MSSndCard* const sound = defaultCard(factory);
        QVERIFY(sound);

        int rate = kRate;
        int channels = 1;
        MSFilter* const reader = ms_snd_card_create_reader(sound);
        MSFilter* const writer = ms_snd_card_create_writer(sound);
        MSFilter* const tone = ms_factory_create_filter_from_desc(factory, &kToneDesc);
        MSFilter* const count = ms_factory_create_filter_from_desc(factory, &kCountDesc);
        for (MSFilter* f : {reader, writer}) {
            ms_filter_call_method(f, MS_FILTER_SET_SAMPLE_RATE, &rate);
            ms_filter_call_method(f, MS_FILTER_SET_NCHANNELS, &channels);
        }
        Tone toneState;
        std::atomic<std::size_t> recorded{0};
        tone->data = &toneState;
        count->data = &recorded;
        ms_filter_link(tone, 0, writer, 0);
        ms_filter_link(reader, 0, count, 0);

        TestSinkRecorder speaker(20);
        QVERIFY(speaker.started());
        MSTicker* const ticker = ms_ticker_new();
        QElapsedTimer clock;
        clock.start();
        ms_ticker_attach_multiple(ticker, reader, tone, nullptr);
        // The stream's start-up over, the recording of one second.
        QTest::qWait(1000);
        const std::size_t recordedBefore = recorded;
        const qint64 before = clock.elapsed();
        QTest::qWait(1000);
        const std::size_t recordedInASecond = recorded - recordedBefore;
        const qint64 elapsedMs = clock.elapsed() - before;
        // The test server's null sink may still be playing out a long block
        // of its own from before: a second of what followed.
        QTRY_VERIFY_WITH_TIMEOUT(speaker.heard().size() > kRate * 4, 8000);
        const QByteArray lastSecond = speaker.last(1000);
        ms_ticker_detach(ticker, reader);
        ms_ticker_detach(ticker, tone);
        ms_ticker_destroy(ticker);
        ms_filter_unlink(tone, 0, writer, 0);
        ms_filter_unlink(reader, 0, count, 0);
        for (MSFilter* f : {reader, writer, tone, count})
            ms_filter_destroy(f);
        ms_factory_destroy(factory);

        // The microphone's 10 ms came tick by tick with the wall clock.
        const double expected = static_cast<double>(elapsedMs) * kRate / 1000.0;
        QVERIFY2(recordedInASecond > expected * 0.9 && recordedInASecond < expected * 1.1,
                 qPrintable(QStringLiteral("%1 frames recorded in %2 ms").arg(recordedInASecond).arg(elapsedMs)));
        // The last second heard on the speaker is the tone.
        double level = 0.0;
        const double share = toneShare(lastSecond, kToneHz, TestSinkRecorder::Rate, &level);
        QVERIFY2(level > 3000 && share > 0.8,
                 qPrintable(QStringLiteral("level %1, share of the tone %2").arg(level).arg(share)));
    }
};

QTEST_GUILESS_MAIN(TestDesktopCard)
#include "tst_desktopcard.moc"
