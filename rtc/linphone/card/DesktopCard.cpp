#include "rtc/linphone/card/DesktopCard.h"

#include "rtc/linphone/card/Capture.h"
#include "rtc/linphone/card/Playback.h"
#include "rtc/linphone/card/PulseServer.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <memory>
#include <string>
#include <vector>

// The media library's own card types, exported though not in its headers.
extern "C" MSSndCardDesc alsa_card_desc;
extern "C" MSSndCardDesc pulse_card_desc;

namespace card {

namespace {

const char* const kDefaultName = "Default";
// Capture hands over 10 ms at a time: the engine's ticks.
constexpr int kFragmentMs = 10;

// What a card stands for: the server's sink and source (empty: its default).
struct CardData {
    std::string sink;
    std::string source;
};

CardData* dataOf(MSSndCard* c)
{
    return static_cast<CardData*>(c->data);
}

// One end of a call's sound, as the engine's filter sees it. Each has a
// connection of its own, run on the engine's media clock: the filter pumps it
// on every tick (see PulseServer::open()).
struct FilterState {
    std::string device;
    PulseStream::Format format;
    std::shared_ptr<PulseServer> server;
};

struct Writer : FilterState {
    std::unique_ptr<Playback> playback;
};

struct Reader : FilterState {
    std::unique_ptr<Capture> capture;
    MSTickerSynchronizer* clock = ms_ticker_synchronizer_new();
    std::uint64_t produced = 0;
    bool started = false;
    ~Reader() { ms_ticker_synchronizer_destroy(clock); }
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

template <typename T>
T* stateOf(MSFilter* f)
{
    return static_cast<T*>(f->data);
}

int setRate(MSFilter* f, void* arg)
{
    const int rate = *static_cast<int*>(arg);
    if (rate < 8000 || rate > 48000)
        return -1;
    static_cast<FilterState*>(f->data)->format.rate = rate;
    return 0;
}

int getRate(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = static_cast<FilterState*>(f->data)->format.rate;
    return 0;
}

int setChannels(MSFilter* f, void* arg)
{
    const int channels = *static_cast<int*>(arg);
    if (channels < 1 || channels > 2)
        return -1;
    static_cast<FilterState*>(f->data)->format.channels = channels;
    return 0;
}

int getChannels(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = static_cast<FilterState*>(f->data)->format.channels;
    return 0;
}

MSFilterMethod kMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {0, nullptr},
};

// The writer.

void writerInit(MSFilter* f)
{
    f->data = new Writer;
}

void writerPreprocess(MSFilter* f)
{
    Writer* const w = stateOf<Writer>(f);
    w->server = PulseServer::open();
    if (!w->server) {
        ms_warning("desktop card: no sound server to play on");
        return;
    }
    w->playback = std::make_unique<Playback>(w->server, w->device, w->format, Playback::Latency{});
    if (!w->playback->ready())
        ms_warning("desktop card: cannot play on [%s]", w->device.c_str());
}

void writerProcess(MSFilter* f)
{
    Writer* const w = stateOf<Writer>(f);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        if (w->playback) {
            if (m->b_cont)
                msgpullup(m, static_cast<size_t>(-1));
            const auto bytes = static_cast<std::size_t>(m->b_wptr - m->b_rptr);
            const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(w->format.channels);
            w->playback->write(reinterpret_cast<const std::int16_t*>(m->b_rptr), bytes / frameBytes);
        }
        freemsg(m);
    }
    // Sends what was written and hears the server out.
    if (w->server)
        w->server->pump();
}

void writerPostprocess(MSFilter* f)
{
    Writer* const w = stateOf<Writer>(f);
    if (w->playback)
        ms_message("desktop card: playback ends, %llu underruns, %llu frames left out",
                   static_cast<unsigned long long>(w->playback->underruns()),
                   static_cast<unsigned long long>(w->playback->leftOut()));
    w->playback.reset();
    w->server.reset();
}

void writerUninit(MSFilter* f)
{
    delete stateOf<Writer>(f);
    f->data = nullptr;
}

// The reader, whose recording sets the pace of the engine's clock.

void readerInit(MSFilter* f)
{
    f->data = new Reader;
}

void readerPreprocess(MSFilter* f)
{
    Reader* const r = stateOf<Reader>(f);
    r->server = PulseServer::open();
    if (!r->server) {
        ms_warning("desktop card: no sound server to record from");
        return;
    }
    // Recording starts with the clock's first tick: what came before (while
    // the call's other streams were opened) would only make the call's delay
    // longer, and once sent at once, the far end's too.
    r->capture = std::make_unique<Capture>(r->server, r->device, r->format, kFragmentMs, PulseStream::Start::Corked);
    if (!r->capture->ready()) {
        ms_warning("desktop card: cannot record from [%s]", r->device.c_str());
        return;
    }
    r->produced = 0;
    r->started = false;
    ms_ticker_set_synchronizer(f->ticker, r->clock);
}

void readerProcess(MSFilter* f)
{
    Reader* const r = stateOf<Reader>(f);
    if (!r->capture || !r->capture->ready())
        return;
    if (!r->started) {
        r->started = true;
        r->capture->start();
    }
    // What was recorded since the last tick.
    r->server->pump();
    const auto chunk = static_cast<std::size_t>(r->format.rate * kFragmentMs / 1000);
    const auto channels = static_cast<std::size_t>(r->format.channels);
    while (r->capture->available() >= chunk) {
        mblk_t* const m = allocb(chunk * channels * sizeof(std::int16_t), 0);
        const std::size_t got = r->capture->take(reinterpret_cast<std::int16_t*>(m->b_wptr), chunk);
        m->b_wptr += got * channels * sizeof(std::int16_t);
        r->produced += got;
        ms_ticker_synchronizer_update(r->clock, r->produced, static_cast<unsigned int>(r->format.rate));
        ms_queue_put(f->outputs[0], m);
    }
}

void readerPostprocess(MSFilter* f)
{
    Reader* const r = stateOf<Reader>(f);
    if (r->capture && r->capture->ready())
        ms_ticker_set_synchronizer(f->ticker, nullptr);
    r->capture.reset();
    r->server.reset();
}

void readerUninit(MSFilter* f)
{
    delete stateOf<Reader>(f);
    f->data = nullptr;
}

MSFilterDesc kWriterDesc = {
    MS_FILTER_PLUGIN_ID, "SoftphoneDesktopWrite", "Plays a call's sound on the desktop's sound server.",
    MS_FILTER_OTHER, nullptr, 1, 0, writerInit, writerPreprocess, writerProcess, writerPostprocess, writerUninit,
    kMethods, MS_FILTER_IS_PUMP};  // run on every tick, sound or not, so that the connection is always heard

MSFilterDesc kReaderDesc = {
    MS_FILTER_PLUGIN_ID, "SoftphoneDesktopRead", "Records a call's sound from the desktop's sound server.",
    MS_FILTER_OTHER, nullptr, 0, 1, readerInit, readerPreprocess, readerProcess, readerPostprocess, readerUninit,
    kMethods, 0};

// The card type.

void cardInit(MSSndCard* c)
{
    c->data = new CardData;
}

void cardUninit(MSSndCard* c)
{
    delete dataOf(c);
    c->data = nullptr;
}

MSFilter* createReader(MSSndCard* c)
{
    MSFilter* const f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(c), &kReaderDesc);
    if (f) {
        Reader* const r = stateOf<Reader>(f);
        r->device = dataOf(c)->source;
    }
    return f;
}

MSFilter* createWriter(MSSndCard* c)
{
    MSFilter* const f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(c), &kWriterDesc);
    if (f) {
        Writer* const w = stateOf<Writer>(f);
        w->device = dataOf(c)->sink;
    }
    return f;
}

void detect(MSSndCardManager* m);
MSSndCard* duplicate(MSSndCard* c);

MSSndCardDesc kCardDesc = {
    "Desktop", detect, cardInit, nullptr, nullptr, nullptr, nullptr, nullptr, createReader, createWriter, cardUninit,
    duplicate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

MSSndCard* newCard(const char* name, const CardData& data, unsigned int capabilities)
{
    MSSndCard* const c = ms_snd_card_new_with_name(&kCardDesc, name);
    *dataOf(c) = data;
    c->capabilities = capabilities;
    c->latency = Playback::Latency{}.targetMs;
    return c;
}

MSSndCard* duplicate(MSSndCard* c)
{
    return newCard(c->name, *dataOf(c), c->capabilities);
}

void detect(MSSndCardManager* m)
{
    const std::shared_ptr<PulseServer> server = PulseServer::open();
    if (!server)
        return;
    ms_snd_card_manager_add_card(
        m, newCard(kDefaultName, {}, MS_SND_CARD_CAP_PLAYBACK | MS_SND_CARD_CAP_CAPTURE));
    // A sink and a source of one description (one device's speaker and
    // microphone) make one card.
    struct Named {
        std::string description;
        CardData data;
        unsigned int capabilities = 0;
    };
    std::vector<Named> cards;
    for (const PulseDevice& d : server->devices()) {
        Named* card = nullptr;
        for (Named& n : cards)
            if (n.description == d.description && (d.playback ? n.data.sink.empty() : n.data.source.empty()))
                card = &n;
        if (!card) {
            cards.push_back({d.description, {}, 0});
            card = &cards.back();
        }
        (d.playback ? card->data.sink : card->data.source) = d.name;
        card->capabilities |= d.playback ? MS_SND_CARD_CAP_PLAYBACK : MS_SND_CARD_CAP_CAPTURE;
    }
    for (const Named& n : cards)
        ms_snd_card_manager_add_card(m, newCard(n.description.c_str(), n.data, n.capabilities));
}

}  // namespace

bool install(MSFactory* factory)
{
    MSSndCardManager* const manager = ms_factory_get_snd_card_manager(factory);
    // The media library's PulseAudio cards release their streams at the end of
    // a call without the lock of libpulse's thread: now and then the process
    // aborted inside libpulse between calls. Never theirs.
    ms_snd_card_manager_unregister_desc(manager, &pulse_card_desc);
    ms_snd_card_manager_register_desc(manager, &kCardDesc);
    bool found = false;
    for (const bctbx_list_t* i = ms_snd_card_manager_get_list(manager); i; i = i->next)
        found = found || static_cast<const MSSndCard*>(i->data)->desc == &kCardDesc;
    // Without a sound server, ALSA's devices are all there is.
    if (found)
        ms_snd_card_manager_unregister_desc(manager, &alsa_card_desc);
    ms_snd_card_manager_reload(manager);
    return found;
}

const char* defaultCardName()
{
    return kDefaultName;
}

}  // namespace card
