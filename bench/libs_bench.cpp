// Our own code against a well-kept library doing the same job, in one run, on
// the same input, the two interleaved (A, B, A, B, ...) so that whatever else
// the machine does hits both alike. Figures, not tests (bench/libs.sh).
//
//   softphone_libs_bench cp1252 [ROUNDS]          Windows-1252: exactness, throughput
//   softphone_libs_bench mask SKINDIR [ROUNDS]    window outline: equality, time
//   softphone_libs_bench plc SPEECH.wav OUTDIR [PATTERNS]
//                                                 concealment: SNR of what was lost,
//                                                 recordings for the audio bench's compare
//   softphone_libs_bench tick SECONDS ROUNDS      sound server loop on a 10 ms tick: CPU
#include "bench/PaMainloopTick.h"
#include "bench/baseline/RunScanRegion.h"
#ifdef SOFTPHONE_BENCH_SPANDSP
#include "bench/baseline/SpanConcealment.h"
#endif
#include "bench/baseline/QtCp1252.h"

#include "common/Cp1252.h"
#include "rtc/linphone/codec/G711.h"
#include "rtc/linphone/codec/LossConcealment.h"
#include "skin/Region.h"
#include "sound/TickLoop.h"

#include <QBitmap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Median and range of one figure's runs, all zero when there were no runs.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

// Takes the vector by value, so the sort leaves the caller's figures in run order. With an even
// count the median is the mean of the middle two: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
// median 2.5, low 1, high 4.
Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// One table line: the label padded to 44 columns, the median right-aligned in 10 with `decimals`
// places, then the unit, the lowest and highest, and how many runs they come from.
void printRow(const char* what, const char* unit, const std::vector<double>& v, int decimals = 2)
{
    const Spread s = spread(v);
    std::printf("  %-44s %*.*f %s  (%.*f to %.*f, %zu runs)\n", what, 10, decimals, s.median, unit, decimals, s.low,
                decimals, s.high, v.size());
}

// CPU time of the calling thread, from the scheduler's count, in ns.
double threadCpuNs()
{
    // The first field of schedstat is the time the thread has run on a CPU; if the file cannot be
    // opened or read, ns stays 0.
    std::ifstream in("/proc/thread-self/schedstat");
    double ns = 0;
    in >> ns;
    return ns;
}

// ---------------------------------------------------------------- Windows-1252

using Decode = QString (*)(const QByteArray&);
using Encode = bool (*)(const QString&, QByteArray&);

// A phone book of `entries` lines as an older system wrote it: names with
// letters of Western languages, then the number.
QList<QByteArray> phoneBookLines(int entries)
{
    // Octal escapes: a hex escape would run on into the letters after it.
    static const char* const first[] = {"J\374rgen", "Ren\351",  "Fran\347ois", "Zo\353",      "Bj\366rn",
                                        "Anna",      "S\370ren", "Mar\355a",    "\212\341rka", "Jos\351"};
    static const char* const last[] = {"M\374ller", "\223Smith\224", "O\222Brien", "Dvo\370\341k", "Garc\355a",
                                       "Nu\361ez",  "\200uro Ltd",   "Stra\337e",  "Berg",         "Lef\350vre"};
    QList<QByteArray> lines;
    // A fixed seed, so every call with the same `entries` yields the same lines, and both sides of
    // every round work on one input.
    std::mt19937 rng(42);
    // Each line draws three numbers in turn: a first name, a last name, and a seven-digit number
    // from 1000000 to 9999999.
    for (int i = 0; i < entries; ++i) {
        QByteArray line(first[rng() % 10]);
        line += ' ';
        line += last[rng() % 10];
        line += "--+49 30 ";
        line += QByteArray::number(static_cast<int>(1000000 + rng() % 9000000));
        lines.append(line);
    }
    return lines;
}

// Decoding then encoding every line, as a read and a rewrite of new lines do.
double cp1252Pass(const QList<QByteArray>& lines, Decode decode, Encode encode)
{
    // The timed span covers decoding, encoding and the comparison with the original line, so both
    // sides pay for the same check.
    QElapsedTimer t;
    t.start();
    qsizetype total = 0;
    for (const QByteArray& line : lines) {
        const QString text = decode(line);
        QByteArray out;
        // A line that does not come back byte for byte is reported, but it is still timed and
        // counted.
        if (!encode(text, out) || out != line)
            std::fprintf(stderr, "round trip lost a line\n");
        total += out.size();
    }
    // `total & 0` is always zero, so the result is the elapsed time in ns alone; callers divide by
    // 1e6 for milliseconds.
    return static_cast<double>(t.nsecsElapsed()) + static_cast<double>(total & 0);
}

int runCp1252(int rounds)
{
    // Exactness: every byte both ways, and every UTF-16 code unit that is not
    // a surrogate: the same answer (a byte, or none) from both.
    QByteArray all;
    // All 256 byte values in order, so position b of each decoded string holds the character of
    // byte b.
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString table = cp1252::decode(all);
    const QString qt = baseline::qtcp1252::decode(all);
    int byteMismatches = 0;
    // A byte differs if the two decoders give different characters, if ours fails to encode its
    // character or gives anything but that one byte, or if Qt's encoder fails or gives other bytes
    // than ours.
    for (int b = 0; b < 256; ++b) {
        QByteArray ours;
        QByteArray theirs;
        if (table.at(b) != qt.at(b) || !cp1252::encode(QString(table.at(b)), ours) || ours != all.mid(b, 1)
            || !baseline::qtcp1252::encode(QString(qt.at(b)), theirs) || theirs != ours)
            ++byteMismatches;
    }
    int unitMismatches = 0;
    // Every code unit outside 0xD800 to 0xDFFF: 65536 less the 2048 surrogates is the 63488
    // printed below. Both encoders must agree on success and, when they succeed, on the bytes.
    for (int u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        const QString c(QChar(static_cast<char16_t>(u)));
        QByteArray a;
        QByteArray b;
        const bool okA = cp1252::encode(c, a);
        const bool okB = baseline::qtcp1252::encode(c, b);
        if (okA != okB || a != b)
            ++unitMismatches;
    }
    std::printf("Windows-1252\n  bytes decoded and encoded back alike and exact: %d of 256 differ\n"
                "  UTF-16 code units (no surrogates) encoded alike: %d of 63488 differ\n",
                byteMismatches, unitMismatches);

    // A small book and a large one. In each round ours runs first, then Qt's, on the same lines,
    // so load on the machine falls on both alike.
    for (const int entries : {1000, 100000}) {
        const QList<QByteArray> lines = phoneBookLines(entries);
        qsizetype bytes = 0;
        // The size shown counts each line two bytes longer than its content.
        for (const QByteArray& l : lines)
            bytes += l.size() + 2;
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(cp1252Pass(lines, cp1252::decode, cp1252::encode) / 1e6);
            theirs.push_back(cp1252Pass(lines, baseline::qtcp1252::decode, baseline::qtcp1252::encode) / 1e6);
        }
        std::printf("  %d entries (%lld bytes), every line decoded and encoded:\n", entries,
                    static_cast<long long>(bytes));
        printRow("ours (table)", "ms", ours, 3);
        printRow("Qt (QStringDecoder/QStringEncoder, ICU)", "ms", theirs, 3);
    }
    return 0;
}

// ---------------------------------------------------------------- mask

QRegion qtMask(const QImage& picture, quint32& key)
{
    // Our own region scan. The key is passed by reference, so the caller sees whatever ScanPicture
    // leaves in it.
    Region region;
    region.ScanPicture(picture, key);
    return region.hndRegion();
}

int runMask(const QString& skinDir, int rounds)
{
    std::printf("Window outline\n");
    // Each picture at both scales; a missing one stops the whole run with exit code 2.
    const QStringList names{"main/face.png", "main/face@2x.png", "login.png",  "login@2x.png",
                            "phonebook.png", "phonebook@2x.png", "recent.png", "recent@2x.png"};
    for (const QString& name : names) {
        const QImage picture(QDir(skinDir).filePath(name));
        if (picture.isNull()) {
            std::fprintf(stderr, "no picture %s\n", qPrintable(name));
            return 2;
        }
        // Both keys start from Region::KeyFromPicture and are passed by reference; their values
        // after the scans are printed side by side.
        quint32 keyA = Region::KeyFromPicture;
        quint32 keyB = Region::KeyFromPicture;
        const QRegion a = baseline::runScanRegion(picture, keyA);
        const QRegion b = qtMask(picture, keyB);
        long differing = 0;
        // Every pixel is tested against both regions, outside the timed part. The count is how
        // many lie in one and not the other, 0 when the outlines agree; a 400x300 picture costs
        // 120000 lookups per region.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                differing += a.contains(QPoint(x, y)) != b.contains(QPoint(x, y)) ? 1 : 0;
        std::vector<double> ours;
        std::vector<double> theirs;
        QElapsedTimer t;
        for (int r = 0; r < rounds; ++r) {
            // The key is reset before each timed scan, since a scan may leave another value in it.
            // Only the scan lies between start and nsecsElapsed, reported in microseconds.
            quint32 k = Region::KeyFromPicture;
            t.start();
            const QRegion ra = baseline::runScanRegion(picture, k);
            Q_UNUSED(ra);
            ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
            k = Region::KeyFromPicture;
            t.start();
            const QRegion rb = qtMask(picture, k);
            Q_UNUSED(rb);
            theirs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
        }
        std::printf("  %s %dx%d: key %06x / %06x, pixels differing %ld, rectangles %d / %d\n", qPrintable(name),
                    picture.width(), picture.height(), keyA, keyB, differing, a.rectCount(), b.rectCount());
        printRow("ours (DIB copy, run scan)", "us", ours, 0);
        printRow("Qt (createMaskFromColor, QBitmap, QRegion)", "us", theirs, 0);
    }
    return 0;
}

// ---------------------------------------------------------------- concealment

#ifdef SOFTPHONE_BENCH_SPANDSP

std::vector<std::int16_t> readWav(const QString& path)
{
    QFile f(path);
    std::vector<std::int16_t> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = f.readAll();
    // The header is not parsed: the first "data" in the file marks the samples. They start 8 bytes
    // on, after the tag and its 4-byte length, and are read as 16-bit little-endian until fewer
    // than two bytes remain. An unreadable file, or one without "data", gives an empty vector.
    const qsizetype data = bytes.indexOf("data");
    if (data < 0)
        return out;
    for (qsizetype i = data + 8; i + 1 < bytes.size(); i += 2)
        out.push_back(qFromLittleEndian<qint16>(bytes.constData() + i));
    return out;
}

std::uint8_t linearToUlaw(std::int16_t sample)
{
    constexpr int kBias = 0x84;
    int s = sample;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0)
        s = -s;
    // The magnitude is capped at 32635 so that with the bias of 0x84 (132) it stays at most 32767,
    // below bit 15; the sign goes to bit 7.
    s = std::min(s, 32635) + kBias;
    int exponent = 7;
    // The exponent is the position of the highest set bit from bit 14 down to bit 7, counted from
    // 7, and 0 below that. For 1000: 1132 has bit 10 highest, so exponent 3 and mantissa (1132 >>
    // 6) & 15 = 1, giving ~0x31 = 0xCE. For 0: 132 gives exponent 0 and mantissa 0, so 0xFF.
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// decodeWithLoss walks each packet in steps of the concealer's kFrame, so kFrame has to divide
// 160; the spandsp side's 80 gives two steps.
constexpr std::size_t kPacket = 160;  // 20 ms, as the calls send

// The loss pattern of the audio bench (each 20 ms packet dropped at random
// with probability `percent`), from a seed: the same for both.
std::vector<bool> lossPattern(std::size_t packets, int percent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<bool> lost(packets);
    for (std::size_t i = 0; i < packets; ++i)
        lost[i] = static_cast<int>(rng() % 100) < percent;
    return lost;
}

// CPU time of the calling thread, to the nanosecond (short spans).
double threadClockNs()
{
    // Used for the short decoding spans, where the clock's nanoseconds matter; the tick windows
    // read the scheduler's count through threadCpuNs instead.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

template<typename Concealer>
std::vector<std::int16_t> decodeWithLoss(const std::vector<std::int16_t>& speech, const std::vector<bool>& lost,
                                         double& cpuNs)
{
    // A fresh concealer for each pattern, so no state carries over from the previous one.
    Concealer plc;
    std::vector<std::int16_t> out(lost.size() * kPacket);
    const double start = threadClockNs();
    for (std::size_t p = 0; p < lost.size(); ++p) {
        std::int16_t* const at = out.data() + p * kPacket;
        for (std::size_t f = 0; f < kPacket; f += Concealer::kFrame) {
            // A lost packet is made up frame by frame. A kept one first goes through the mu-law
            // encoder and decoder, so both concealers get the same G.711 speech, and then to
            // good(), which may change it where a gap ends.
            if (lost[p]) {
                plc.conceal(at + f, Concealer::kFrame);
            } else {
                for (std::size_t i = 0; i < Concealer::kFrame; ++i)
                    at[f + i] = codec::ulawToLinear(linearToUlaw(speech[p * kPacket + f + i]));
                plc.good(at + f, Concealer::kFrame);
            }
        }
    }
    // Only the decoding loop is timed; the alignment below is left out.
    cpuNs = threadClockNs() - start;
    // Lined up with the input: what a concealer delays is taken off its front.
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(Concealer::kDelay));
    out.resize(lost.size() * kPacket, 0);
    return out;
}

// SNR of the lost packets only: the made-up audio against what was lost.
double lostSnr(const std::vector<std::int16_t>& speech, const std::vector<std::int16_t>& out,
               const std::vector<bool>& lost)
{
    // Signal and error energy are summed over the lost packets only. A packet whose error energy
    // is a tenth of its signal gives 10 dB.
    double signal = 0;
    double noise = 0;
    for (std::size_t p = 0; p < lost.size(); ++p) {
        if (!lost[p])
            continue;
        for (std::size_t i = p * kPacket; i < (p + 1) * kPacket; ++i) {
            const double s = speech[i];
            const double e = s - out[i];
            signal += s * s;
            noise += e * e;
        }
    }
    // With no error at all, or no lost packet, the result is 99.
    return noise > 0 ? 10 * std::log10(signal / noise) : 99;
}

bool writeRaw(const QString& path, const std::vector<std::int16_t>& samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Headerless 16-bit little-endian samples. The function returns true only if every byte was
    // written.
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), '\0');
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + i * 2);
    return f.write(bytes) == bytes.size();
}

int runPlc(const QString& wav, const QString& outDir, int patterns)
{
    std::vector<std::int16_t> speech = readWav(wav);
    if (speech.empty()) {
        std::fprintf(stderr, "no speech in %s\n", qPrintable(wav));
        return 2;
    }
    // Cut to whole 20 ms packets: 16500 samples become 16480, which is 103 packets.
    speech.resize(speech.size() / kPacket * kPacket);
    const std::size_t packets = speech.size() / kPacket;
    QDir().mkpath(outDir);
    std::printf("Concealment, %zu packets of 20 ms, %d loss patterns a rate\n", packets, patterns);
    for (const int percent : {3, 10}) {
        std::vector<double> snrOurs;
        std::vector<double> snrTheirs;
        std::vector<double> cpuOurs;
        std::vector<double> cpuTheirs;
        for (int k = 0; k < patterns; ++k) {
            // The seed is 1000 times the rate plus the pattern index, so 3 % pattern 2 uses 3002.
            // Patterns differ from one another and from the other rate, repeat from run to run,
            // and are shared by both concealers.
            const std::vector<bool> lost = lossPattern(packets, percent, 1000U * static_cast<unsigned>(percent) + k);
            // Overwritten by each decodeWithLoss call; each result is stored before the next call.
            double ns = 0;
            const auto ours = decodeWithLoss<codec::LossConcealment>(speech, lost, ns);
            cpuOurs.push_back(ns / 1e3);
            const auto theirs = decodeWithLoss<baseline::SpanConcealment>(speech, lost, ns);
            cpuTheirs.push_back(ns / 1e3);
            snrOurs.push_back(lostSnr(speech, ours, lost));
            snrTheirs.push_back(lostSnr(speech, theirs, lost));
            // Files are named by side, rate and pattern, e.g. ours-10-2.raw beside
            // spandsp-10-2.raw. A failed write is not reported.
            writeRaw(QStringLiteral("%1/ours-%2-%3.raw").arg(outDir).arg(percent).arg(k), ours);
            writeRaw(QStringLiteral("%1/spandsp-%2-%3.raw").arg(outDir).arg(percent).arg(k), theirs);
        }
        std::printf("  %d %% loss:\n", percent);
        printRow("SNR of the lost packets, ours", "dB", snrOurs);
        printRow("SNR of the lost packets, spandsp", "dB", snrTheirs);
        printRow("decoding the whole file, ours", "us CPU", cpuOurs, 0);
        printRow("decoding the whole file, spandsp", "us CPU", cpuTheirs, 0);
    }
    return 0;
}

#else

// Same signature, so main's dispatch stays the same without spandsp; it always exits with 2.
int runPlc(const QString&, const QString&, int)
{
    std::fprintf(stderr, "built without spandsp (libspandsp-dev): no concealment to compare with\n");
    return 2;
}

#endif

// ---------------------------------------------------------------- tick

// A call's sound on one connection: a playback and a capture stream, fed and
// drained on a 10 ms tick, the loop run after each tick until nothing is left
// (as PulseServer::pump() does). CPU of this thread over `seconds`.
template<typename Loop>
double tickCpuPercent(int seconds, long& rounds)
{
    Loop loop;
    pa_context* context = pa_context_new(loop.api(), "softphone-libs-bench");
    // With PA_CONTEXT_NOAUTOSPAWN the connection fails when no server runs, instead of starting
    // one.
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    const auto until = [&loop](const std::function<bool()>& done) {
        // Up to 5000 rounds of at most 1 ms each, so a wait gives up after about five seconds; the
        // result is the condition at that point.
        for (int i = 0; i < 5000 && !done(); ++i)
            loop.runOnce(std::chrono::milliseconds(1));
        return done();
    };
    // The wait ends once the context is ready or has failed. Anything but ready releases the
    // context and returns -1, which runTick turns into exit code 2.
    if (!until([context] {
            return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
                || pa_context_get_state(context) == PA_CONTEXT_READY;
        })
        || pa_context_get_state(context) != PA_CONTEXT_READY) {
        std::fprintf(stderr, "no sound server: %s\n", pa_strerror(pa_context_errno(context)));
        pa_context_unref(context);
        return -1;
    }
    // At 16 kHz mono 16-bit, a 10 ms tick is 160 samples (320 bytes), and the 40 ms playback
    // target is 1280 bytes.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    const std::size_t tickBytes = pa_usec_to_bytes(10000, &spec);
    pa_buffer_attr play{};
    // (uint32_t)-1 leaves a buffer setting to the server; playback sets only its target length.
    play.maxlength = static_cast<uint32_t>(-1);
    play.tlength = static_cast<uint32_t>(pa_usec_to_bytes(40000, &spec));
    play.prebuf = static_cast<uint32_t>(-1);
    play.minreq = static_cast<uint32_t>(-1);
    play.fragsize = static_cast<uint32_t>(-1);
    pa_buffer_attr rec = play;
    rec.tlength = static_cast<uint32_t>(-1);
    // Capture asks for fragments of one tick, 320 bytes, and leaves tlength, which is playback's,
    // to the server.
    rec.fragsize = static_cast<uint32_t>(tickBytes);
    pa_stream* out = pa_stream_new(context, "playback", &spec, nullptr);
    pa_stream* in = pa_stream_new(context, "capture", &spec, nullptr);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                                      | PA_STREAM_INTERPOLATE_TIMING);
    pa_stream_connect_playback(out, nullptr, &play, flags, nullptr, nullptr);
    pa_stream_connect_record(in, nullptr, &rec, flags);
    until([out, in] {
        return pa_stream_get_state(out) != PA_STREAM_CREATING && pa_stream_get_state(in) != PA_STREAM_CREATING;
    });

    std::vector<std::int16_t> tone(tickBytes / 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    Clock::time_point next = Clock::now();
    const double startNs = threadCpuNs();
    const Clock::time_point startWall = Clock::now();
    rounds = 0;
    while (next < end) {
        next += std::chrono::milliseconds(10);
        // Sleeping until a time that advances by exactly 10 ms keeps the ticks on a fixed grid: a
        // late wake-up shortens the next wait instead of shifting every later tick.
        std::this_thread::sleep_until(next);
        // The tick: what was recorded is taken, 10 ms more is played.
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Everything captured is peeked and dropped unread; an empty fragment also ends the drain.
        while (pa_stream_readable_size(in) > 0 && pa_stream_peek(in, &data, &bytes) == 0 && bytes > 0)
            pa_stream_drop(in);
        // A write happens only when a whole tick fits, so the stream never receives a partial
        // tick.
        if (pa_stream_writable_size(out) >= tickBytes)
            pa_stream_write(out, tone.data(), tickBytes, nullptr, 0, PA_SEEK_RELATIVE);
        // The loop runs until runOnce reports nothing done (0 or below), or for 64 rounds at most.
        // Every call counts, the last idle one included.
        for (int round = 0; round < 64; ++round) {
            ++rounds;
            if (loop.runOnce() <= 0)
                break;
        }
    }
    const double cpuNs = threadCpuNs() - startNs;
    const double wallNs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - startWall).count());
    pa_stream_disconnect(out);
    pa_stream_disconnect(in);
    pa_stream_unref(out);
    pa_stream_unref(in);
    pa_context_disconnect(context);
    pa_context_unref(context);
    // Thread CPU over wall time since the first tick: 0.5 means half a percent of one core.
    return 100.0 * cpuNs / wallNs;
}

int runTick(int seconds, int rounds)
{
    std::printf("Sound server loop on a 10 ms tick, %d s a run, interleaved\n", seconds);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> roundsOurs;
    std::vector<double> roundsTheirs;
    for (int r = 0; r < rounds; ++r) {
        long n = 0;
        const double a = tickCpuPercent<sound::TickLoop>(seconds, n);
        // There are 100 ticks a second, so 6000 loop rounds in 30 s give 2.00 rounds a tick.
        roundsOurs.push_back(static_cast<double>(n) / (seconds * 100.0));
        const double b = tickCpuPercent<PaMainloopTick>(seconds, n);
        roundsTheirs.push_back(static_cast<double>(n) / (seconds * 100.0));
        // Both sides run before this check. If either found no sound server, the bench ends with 2
        // and nothing from that run is kept.
        if (a < 0 || b < 0)
            return 2;
        ours.push_back(a);
        theirs.push_back(b);
        std::printf("  run %d: TickLoop %.3f %%, pa_mainloop %.3f %%\n", r + 1, a, b);
        std::fflush(stdout);
    }
    printRow("TickLoop, CPU of the ticking thread", "% of a core", ours, 3);
    printRow("pa_mainloop, CPU of the ticking thread", "% of a core", theirs, 3);
    printRow("TickLoop, loop rounds a tick", "", roundsOurs, 2);
    printRow("pa_mainloop, loop rounds a tick", "", roundsTheirs, 2);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);  // the mask's QBitmap needs one
    const QStringList args = QGuiApplication::arguments();
    // A missing argument takes the fallback; one that is not a number becomes 0 through toInt.
    const auto number = [&args](int at, int fallback) { return args.size() > at ? args.at(at).toInt() : fallback; };
    const QString what = args.value(1);
    // Defaults: 15 rounds for cp1252, 50 for mask, 5 patterns for plc, and 30 s over 6 runs for
    // tick.
    if (what == QLatin1String("cp1252"))
        return runCp1252(number(2, 15));
    if (what == QLatin1String("mask") && args.size() >= 3)
        return runMask(args.at(2), number(3, 50));
    if (what == QLatin1String("plc") && args.size() >= 4)
        return runPlc(args.at(2), args.at(3), number(4, 5));
    if (what == QLatin1String("tick"))
        return runTick(number(2, 30), number(3, 6));
    // An unknown mode, or mask or plc without their paths, lands here.
    std::fprintf(stderr,
                 "usage: %s cp1252 [ROUNDS] | mask SKINDIR [ROUNDS] | plc SPEECH.wav OUTDIR [PATTERNS] | "
                 "tick SECONDS ROUNDS\n",
                 argv[0]);
    return 2;
}
