#include "rtc/linphone/card/DesktopCard.h"

#include "rtc/linphone/card/Capture.h"
#include "rtc/linphone/card/Playback.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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

using Clock = std::chrono::steady_clock;

// A stream that went away (the sound server restarted) is made again this
// often while the call lasts; the person hears of it when it has not come
// back after kGrace.
constexpr std::chrono::milliseconds kReopenEvery{500};
constexpr std::chrono::milliseconds kGrace{4000};
// A call's stream waits this long for the server at its start and when it is
// made again: the media clock stands still meanwhile.
constexpr std::chrono::milliseconds kStreamPatience{2000};

// What the calls' sound tells the engine adapter: one record for the process
// (the phone has one call with sound at a time), kept by the call's reader and
// writer on the media clock's thread.
class CallSound {
public:
    static CallSound& instance()
    {
        static CallSound s;
        return s;
    }

    void setListener(const void* owner, std::function<void(SoundNews)> listener)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!listener && owner != m_owner)
            return;
        m_owner = listener ? owner : nullptr;
        m_listener = std::move(listener);
    }

    // A reader or writer starts; `noServer`: none answered.
    void started(bool ready, bool noServer)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ends;
        if (ready)
            return;
        missingLocked();
        if (noServer && !m_told)
            tellLocked(SoundNews::NoServer);
    }
    void lost()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        missingLocked();
    }
    void back()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_missing > 0 && --m_missing == 0 && m_told)
            tellLocked(SoundNews::Back);
    }
    // On every tick while a stream is missing.
    void waiting()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_missing > 0 && !m_told && Clock::now() - m_missingSince >= kGrace)
            tellLocked(SoundNews::Lost);
    }
    void stopped(bool ready)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!ready && m_missing > 0)
            --m_missing;
        if (m_ends > 0 && --m_ends == 0) {
            m_missing = 0;
            m_told = false;
        }
    }

private:
    void missingLocked()
    {
        if (m_missing++ == 0)
            m_missingSince = Clock::now();
    }
    void tellLocked(SoundNews news)
    {
        m_told = news != SoundNews::Back;
        if (m_listener)
            m_listener(news);
    }

    std::mutex m_mutex;
    const void* m_owner = nullptr;
    std::function<void(SoundNews)> m_listener;
    int m_ends = 0;
    int m_missing = 0;  // of the ends, those without a stream
    Clock::time_point m_missingSince;
    bool m_told = false;  // NoServer or Lost said, Back not yet
};

// One end of a call's sound, as the engine's filter sees it: its stream on the
// process's connection, which the filter runs on every tick of the media
// clock (ClockDrive) while the call lasts. A stream that is gone is made again
// on the server's default devices once the server answers; meanwhile the
// writer drops what comes and the reader hands on silence, so that the call
// goes on sending.
struct FilterState {
    std::string device;
    PulseStream::Format format;
    std::shared_ptr<PulseServer> server;
    std::unique_ptr<PulseServer::ClockDrive> drive;
    bool ready = false;  // its stream is there
    Clock::time_point nextTry;

    void begin()
    {
        server = PulseServer::shared();
        drive = std::make_unique<PulseServer::ClockDrive>(server);
        bool answers = false;
        {
            const PulseServer::Lock lock(*server);
            answers = server->connectNow(kStreamPatience);
        }
        ready = answers && open(false);
        CallSound::instance().started(ready, !answers);
        nextTry = Clock::now() + kReopenEvery;
    }
    // On every tick: the stream that went is noticed, one made again when due.
    void follow()
    {
        if (ready && !alive()) {
            ready = false;
            close();
            CallSound::instance().lost();
            nextTry = Clock::now();
        }
        if (ready)
            return;
        CallSound::instance().waiting();
        const Clock::time_point now = Clock::now();
        if (now < nextTry)
            return;
        nextTry = now + kReopenEvery;
        bool answers = false;
        {
            const PulseServer::Lock lock(*server);
            answers = server->connected();
        }
        // The device chosen may not be there any more: the server's default.
        if (answers && open(true)) {
            ready = true;
            CallSound::instance().back();
        }
    }
    void end()
    {
        if (server)
            CallSound::instance().stopped(ready);
        close();
        drive.reset();
        server.reset();
        ready = false;
    }

    virtual bool open(bool again) = 0;
    virtual bool alive() const = 0;
    virtual void close() = 0;

    FilterState() = default;
    virtual ~FilterState() = default;
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;
};

struct Writer final : FilterState {
    std::unique_ptr<Playback> playback;

    bool open(bool again) override
    {
        playback = std::make_unique<Playback>(server, again ? std::string() : device, format, Playback::Latency{});
        if (playback->ready())
            return true;
        ms_warning("desktop card: cannot play on [%s]", device.c_str());
        playback.reset();
        return false;
    }
    bool alive() const override { return playback && playback->alive(); }
    void close() override
    {
        if (playback)
            ms_message("desktop card: playback ends, %llu underruns, %llu frames left out",
                       static_cast<unsigned long long>(playback->underruns()),
                       static_cast<unsigned long long>(playback->leftOut()));
        playback.reset();
    }
};

struct Reader final : FilterState {
    std::unique_ptr<Capture> capture;
    MSTickerSynchronizer* clock = ms_ticker_synchronizer_new();
    std::uint64_t produced = 0;
    bool started = false;
    std::vector<std::int16_t> silence;

    bool open(bool again) override
    {
        // Recording starts with the clock's first tick: what came before (while
        // the call's other streams were opened) would only make the call's delay
        // longer, and once sent at once, the far end's too. One made again
        // starts at once.
        capture = std::make_unique<Capture>(server, again ? std::string() : device, format, kFragmentMs,
                                            again ? PulseStream::Start::Now : PulseStream::Start::Corked);
        if (capture->ready())
            return true;
        ms_warning("desktop card: cannot record from [%s]", device.c_str());
        capture.reset();
        return false;
    }
    bool alive() const override { return capture && capture->alive(); }
    void close() override { capture.reset(); }

    ~Reader() override { ms_ticker_synchronizer_destroy(clock); }
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

template<typename T>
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
    w->begin();
}

void writerProcess(MSFilter* f)
{
    Writer* const w = stateOf<Writer>(f);
    // What the server said since the last tick (a stream that failed among it).
    w->server->pump();
    w->follow();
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
    // Sends what was written.
    w->server->pump();
}

void writerPostprocess(MSFilter* f)
{
    stateOf<Writer>(f)->end();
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
    r->begin();
    r->produced = 0;
    r->started = false;
    // Also without a recording: the silence that stands in for it keeps the
    // clock's count (a tick of it each tick), so the count goes on unbroken
    // when a recording comes (back).
    ms_ticker_set_synchronizer(f->ticker, r->clock);
}

void readerProcess(MSFilter* f)
{
    Reader* const r = stateOf<Reader>(f);
    if (!r->started) {
        r->started = true;
        if (r->capture)
            r->capture->start();
    }
    // What was recorded since the last tick.
    r->server->pump();
    r->follow();
    const auto chunk = static_cast<std::size_t>(r->format.rate * kFragmentMs / 1000);
    const auto channels = static_cast<std::size_t>(r->format.channels);
    if (!r->capture) {
        // No recording: a tick of silence, so that the call keeps sending and
        // the far end keeps the call.
        mblk_t* const m = allocb(chunk * channels * sizeof(std::int16_t), 0);
        std::fill_n(reinterpret_cast<std::int16_t*>(m->b_wptr), chunk * channels, std::int16_t{0});
        m->b_wptr += chunk * channels * sizeof(std::int16_t);
        r->produced += chunk;
        ms_ticker_synchronizer_update(r->clock, r->produced, static_cast<unsigned int>(r->format.rate));
        ms_queue_put(f->outputs[0], m);
        return;
    }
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
    ms_ticker_set_synchronizer(f->ticker, nullptr);
    r->end();
}

void readerUninit(MSFilter* f)
{
    delete stateOf<Reader>(f);
    f->data = nullptr;
}

MSFilterDesc kWriterDesc = {
    MS_FILTER_PLUGIN_ID,
    "SoftphoneDesktopWrite",
    "Plays a call's sound on the desktop's sound server.",
    MS_FILTER_OTHER,
    nullptr,
    1,
    0,
    writerInit,
    writerPreprocess,
    writerProcess,
    writerPostprocess,
    writerUninit,
    kMethods,
    MS_FILTER_IS_PUMP};  // run on every tick, sound or not, so that the connection is always heard

MSFilterDesc kReaderDesc = {MS_FILTER_PLUGIN_ID,
                            "SoftphoneDesktopRead",
                            "Records a call's sound from the desktop's sound server.",
                            MS_FILTER_OTHER,
                            nullptr,
                            0,
                            1,
                            readerInit,
                            readerPreprocess,
                            readerProcess,
                            readerPostprocess,
                            readerUninit,
                            kMethods,
                            0};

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

MSSndCardDesc kCardDesc = {"Desktop", detect,       cardInit,     nullptr,    nullptr,   nullptr, nullptr,
                           nullptr,   createReader, createWriter, cardUninit, duplicate, nullptr, nullptr,
                           nullptr,   nullptr,      nullptr,      nullptr,    nullptr};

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
    // "Default" is there also while the server is not: a call placed then
    // finds its sound once the server answers, and the cards are listed again
    // before each call, when a server that went away may be just restarting.
    ms_snd_card_manager_add_card(m, newCard(kDefaultName, {}, MS_SND_CARD_CAP_PLAYBACK | MS_SND_CARD_CAP_CAPTURE));
    const std::shared_ptr<PulseServer> server = PulseServer::shared();
    {
        const PulseServer::Lock lock(*server);
        if (!server->connectNow())
            return;
    }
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
    // Without a sound server as the engine starts, ALSA's devices are kept
    // beside ours.
    const bool found = soundServerAnswers();
    if (found)
        ms_snd_card_manager_unregister_desc(manager, &alsa_card_desc);
    ms_snd_card_manager_reload(manager);
    return found;
}

const char* defaultCardName()
{
    return kDefaultName;
}

void setSoundListener(const void* owner, std::function<void(SoundNews)> listener)
{
    CallSound::instance().setListener(owner, std::move(listener));
}

bool soundServerAnswers()
{
    const std::shared_ptr<PulseServer> server = PulseServer::shared();
    const PulseServer::Lock lock(*server);
    return server->connectNow(std::chrono::milliseconds(500));
}

}  // namespace card
