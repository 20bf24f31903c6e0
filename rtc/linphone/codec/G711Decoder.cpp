#include "rtc/linphone/codec/G711Decoder.h"

#include "rtc/linphone/codec/G711.h"
#include "rtc/linphone/codec/LossConcealment.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cstdint>

namespace codec {

namespace {

constexpr int kRate = 8000;
constexpr int kSamplesPerMs = kRate / 1000;
// The longest gap in the sender's timestamps that is filled when the packet
// after it comes: what the ticks left unfilled of a packet or two that never
// came. A longer one is the sender pausing or starting afresh.
constexpr std::int32_t kMostFilledLate = 60 * kSamplesPerMs;

struct Decoder {
    explicit Decoder(bool isALaw) : aLaw(isALaw) {}

    const bool aLaw;
    unsigned long packets = 0;
    unsigned long filled = 0;
    unsigned long filledLate = 0;  // samples
    bool concealing = true;
    bool timed = false;        // a packet came
    std::uint32_t nextTs = 0;  // the sender's timestamp of the sample after the last one put out
    // When what was put out runs out on the clock (ms), counted from when the
    // last packet came: the next one is missing if none came by then.
    std::uint64_t due = 0;
    LossConcealment plc;
};

Decoder* decoderOf(MSFilter* f)
{
    return static_cast<Decoder*>(f->data);
}

void initMuLaw(MSFilter* f)
{
    f->data = new Decoder(false);
}

void initALaw(MSFilter* f)
{
    f->data = new Decoder(true);
}

void uninit(MSFilter* f)
{
    const Decoder* const d = decoderOf(f);
    ms_message("G.711 decoder: %lu packets, %lu ticks filled, %lu samples filled as the packet after came", d->packets,
               d->filled, d->filledLate);
    delete decoderOf(f);
    f->data = nullptr;
}

// `count` samples made up in place of what did not come.
void fill(Decoder* d, MSFilter* f, std::size_t count)
{
    mblk_t* const out = allocb(count * sizeof(std::int16_t), 0);
    auto* const samples = reinterpret_cast<std::int16_t*>(out->b_wptr);
    for (std::size_t done = 0; done < count; done += LossConcealment::kFrame)
        d->plc.conceal(samples + done, std::min(LossConcealment::kFrame, count - done));
    out->b_wptr += count * sizeof(std::int16_t);
    mblk_set_plc_flag(out, 1);
    ms_queue_put(f->outputs[0], out);
    d->nextTs += static_cast<std::uint32_t>(count);
    d->due += count / kSamplesPerMs;
}

void decode(Decoder* d, MSFilter* f, mblk_t* in)
{
    if (in->b_cont)
        msgpullup(in, static_cast<size_t>(-1));
    const auto bytes = static_cast<std::size_t>(in->b_wptr - in->b_rptr);
    const std::uint32_t ts = mblk_get_timestamp_info(in);
    // A packet that came early for the clock (its predecessor lost) finds
    // part of the gap unfilled: filled now, or the call's sound would skip
    // ahead by that much and the speaker's queue run short.
    const auto gap = static_cast<std::int32_t>(ts - d->nextTs);
    if (d->concealing && d->timed && gap > 0 && gap <= kMostFilledLate) {
        fill(d, f, static_cast<std::size_t>(gap));
        d->filledLate += static_cast<unsigned long>(gap);
    }
    d->timed = true;
    d->nextTs = ts + static_cast<std::uint32_t>(bytes);
    mblk_t* const out = allocb(bytes * sizeof(std::int16_t), 0);
    mblk_meta_copy(in, out);
    auto* const samples = reinterpret_cast<std::int16_t*>(out->b_wptr);
    for (std::size_t i = 0; i < bytes; ++i)
        samples[i] = d->aLaw ? alawToLinear(in->b_rptr[i]) : ulawToLinear(in->b_rptr[i]);
    if (d->concealing) {
        for (std::size_t done = 0; done < bytes; done += LossConcealment::kFrame)
            d->plc.good(samples + done, std::min(LossConcealment::kFrame, bytes - done));
    }
    d->due += bytes / kSamplesPerMs;
    out->b_wptr += bytes * sizeof(std::int16_t);
    ms_queue_put(f->outputs[0], out);
}

void process(MSFilter* f)
{
    Decoder* const d = decoderOf(f);
    const std::uint64_t now = f->ticker->time;
    // Counted from now, not from when the last packet was due: the packets
    // come at the sender's pace, which is not quite the clock's, and a loss is
    // noticed when the next one does not come in its time.
    if (!ms_queue_empty(f->inputs[0]))
        d->due = now;
    while (mblk_t* in = ms_queue_get(f->inputs[0])) {
        decode(d, f, in);
        ++d->packets;
        freemsg(in);
    }
    // A packet a tick late is waited for; after that, the gap is filled up to
    // the end of this tick.
    const auto interval = static_cast<std::uint64_t>(f->ticker->interval);
    if (!d->concealing || !d->timed || d->due + interval > now)
        return;
    ++d->filled;
    fill(d, f, static_cast<std::size_t>(kSamplesPerMs) * static_cast<std::size_t>(now + interval - d->due));
}

int getRate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = kRate;
    return 0;
}

int setRate(MSFilter*, void* arg)
{
    return *static_cast<int*>(arg) == kRate ? 0 : -1;
}

int getChannels(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

int setChannels(MSFilter*, void* arg)
{
    return *static_cast<int*>(arg) == 1 ? 0 : -1;
}

int havePlc(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

int enablePlc(MSFilter* f, void* arg)
{
    decoderOf(f)->concealing = *static_cast<int*>(arg) != 0;
    return 0;
}

MSFilterMethod kMethods[] = {
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {MS_AUDIO_DECODER_HAVE_PLC, havePlc},
    {MS_DECODER_ENABLE_PLC, enablePlc},
    {0, nullptr},
};

// Pumps: run on every tick, not only when a packet came, so that a tick
// without one is filled as it passes.
MSFilterDesc kMuLawDesc = {MS_FILTER_PLUGIN_ID,
                           "SoftphoneUlawDec",
                           "G.711 mu-law decoder that fills lost packets with the last pitch period",
                           MS_FILTER_DECODER,
                           "pcmu",
                           1,
                           1,
                           initMuLaw,
                           nullptr,
                           process,
                           nullptr,
                           uninit,
                           kMethods,
                           MS_FILTER_IS_PUMP};

MSFilterDesc kALawDesc = {MS_FILTER_PLUGIN_ID,
                          "SoftphoneAlawDec",
                          "G.711 A-law decoder that fills lost packets with the last pitch period",
                          MS_FILTER_DECODER,
                          "pcma",
                          1,
                          1,
                          initALaw,
                          nullptr,
                          process,
                          nullptr,
                          uninit,
                          kMethods,
                          MS_FILTER_IS_PUMP};

}  // namespace

void install(MSFactory* factory)
{
    // Registered last, found first.
    ms_factory_register_filter(factory, &kMuLawDesc);
    ms_factory_register_filter(factory, &kALawDesc);
}

}  // namespace codec
