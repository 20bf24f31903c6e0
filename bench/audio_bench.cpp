// What a person hears: the phone (netlab-phone, the phone's rules on the real
// engine) beside baresip 1.0 as a client, call by call in turn, against the
// lab's kamailio and baresip peers on 127.0.0.1, inside a network namespace of
// the benchmark's own (bench/audio.sh makes it, with the PulseAudio below).
//
//   round trip   an echoing far end; chirps go into the client's microphone and
//                come back out of its speaker: the delay between the two, found
//                by cross-correlation, on one recording (one clock)
//   one way      the far end plays a spoken reference (espeak-ng); the client's
//                speaker output is aligned with it and compared frame by frame,
//                with 0, 3 and 10 % of the RTP towards the client dropped by
//                nftables (numgen random) in the namespace's input hook
//
// PulseAudio (bench/audio.sh): one stereo null sink "bench"; its left channel
// is fed by the sink "bench_ref" (the benchmark's reference) and read as the
// source "bench_mic" (the client's microphone); its right channel is the sink
// "bench_spk" (the client's speaker). Recording bench.monitor holds what went
// into the microphone and what came out of the speaker side by side.
#include "bench/ProcessCpu.h"
#include "bench/ResultsCsv.h"
#include "lab/SipLab.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRate = 8000;         // reference, recording and analysis
constexpr int kFrame = kRate / 50;  // 20 ms
const char* const kPassword = "audio-pass";
const char* const kPeerRtpPorts = "40000-40099";    // the far end's media ports: loss applies from these
const char* const kClientRtpPorts = "20000-29999";  // baresip as a client
using Samples = std::vector<double>;                // full scale 1.0
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();  // not measured

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer until(ms);
    while (!done()) {
        if (until.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// ---- signals -------------------------------------------------------------

Samples readWav(const QString& path)
{
    QFile f(path);
    Samples out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    const qsizetype data = all.indexOf("data");
    if (!all.startsWith("RIFF") || data < 0 || qFromLittleEndian<quint16>(all.constData() + 22) != 1
        || qFromLittleEndian<quint32>(all.constData() + 24) != kRate)
        return out;
    const char* p = all.constData() + data + 8;
    const qsizetype n = (all.size() - data - 8) / 2;
    out.reserve(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        out.push_back(qFromLittleEndian<qint16>(p + 2 * i) / 32768.0);
    return out;
}

QByteArray toPcm(const Samples& s)
{
    QByteArray out(static_cast<qsizetype>(s.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < s.size(); ++i)
        qToLittleEndian<qint16>(static_cast<qint16>(std::clamp(s[i], -1.0, 1.0) * 32767), out.data() + 2 * i);
    return out;
}

// The round trip's reference: chirps of 300 ms from 300 to 3400 Hz (Hann
// window), one every 1.5 s, after 0.5 s of silence.
Samples chirps(int count)
{
    const int period = kRate * 3 / 2, length = kRate * 3 / 10, lead = kRate / 2;
    Samples s(static_cast<size_t>(lead + count * period), 0.0);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / kRate, T = static_cast<double>(length) / kRate;
            const double phase = 2 * M_PI * (300.0 * t + (3400.0 - 300.0) * t * t / (2 * T));
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (length - 1));
            s[static_cast<size_t>(lead + k * period + i)] = 0.5 * window * std::sin(phase);
        }
    return s;
}

void fft(std::vector<std::complex<double>>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> v(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j], t = a[i + j + len / 2] * v;
                a[i + j] = u + t;
                a[i + j + len / 2] = u - t;
                v *= w;
            }
        }
    }
    if (inverse)
        for (auto& x : a)
            x /= static_cast<double>(n);
}

// The lag (in samples, y late by it) in [minLag, maxLag] where y best matches x.
int bestLag(const Samples& x, const Samples& y, int minLag, int maxLag)
{
    size_t n = 1;
    while (n < x.size() + y.size())
        n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(y.begin(), y.end(), b.begin());
    fft(a, false);
    fft(b, false);
    for (size_t i = 0; i < n; ++i)
        a[i] = std::conj(a[i]) * b[i];
    fft(a, true);
    int best = 0;
    double top = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double c = a[(static_cast<size_t>(lag + static_cast<int>(n))) % n].real();
        if (c > top) {
            top = c;
            best = lag;
        }
    }
    return best;
}

double energy(const Samples& s, long from, long count)
{
    double e = 0;
    for (long i = from; i < from + count; ++i)
        if (i >= 0 && i < static_cast<long>(s.size()))
            e += s[static_cast<size_t>(i)] * s[static_cast<size_t>(i)];
    return e;
}

double dB(double e)
{
    return 10 * std::log10(std::max(e, 1e-12));
}

// Round trip: each chirp as it went into the microphone (left) against what
// came out of the speaker (right) up to 1.2 s later; normalised correlation
// above 0.5 counts. Milliseconds of each chirp found.
std::vector<double> roundTrips(const Samples& left, const Samples& right)
{
    std::vector<double> out;
    const long frame = kRate / 100;
    long i = 0;
    const long n = static_cast<long>(left.size());
    while (i + frame < n) {
        if (dB(energy(left, i, frame) / frame) < -40) {
            i += frame;
            continue;
        }
        long end = i;
        while (end + frame < n && dB(energy(left, end, frame) / frame) >= -40)
            end += frame;
        const long len = end - i;
        if (len >= kRate / 10) {
            const double ex = energy(left, i, len);
            double top = 0;
            long at = -1;
            for (long lag = 0; lag < kRate * 6 / 5 && i + lag + len < static_cast<long>(right.size()); ++lag) {
                double c = 0;
                for (long k = 0; k < len; ++k)
                    c += left[static_cast<size_t>(i + k)] * right[static_cast<size_t>(i + lag + k)];
                const double ey = energy(right, i + lag, len);
                const double r = ey > 0 ? c / std::sqrt(ex * ey) : 0;
                if (r > top) {
                    top = r;
                    at = lag;
                }
            }
            if (top > 0.5)
                out.push_back(1000.0 * static_cast<double>(at) / kRate);
        }
        i = end + frame;
    }
    return out;
}

struct OneWay {
    double lsd = kNone;         // median log-spectral distance of the speech frames, dB
    double badPercent = kNone;  // speech frames silent or garbled
    double silentPercent = kNone;
    double longestSilentMs = kNone;  // the longest run of silent speech frames
    double delayMs = kNone;          // where the reference was found in the recording (from the recorder's start)
    double driftMs = kNone;          // last speech block's alignment minus the first's
    int speechFrames = 0;
    int delaySteps = 0;  // moves of the delay by more than 5 ms between speech blocks of 100 ms
};

// Power spectrum of a 20 ms frame (Hann window, 256-point FFT), bins 300-3400 Hz.
std::vector<double> spectrum(const Samples& s, long from)
{
    std::vector<std::complex<double>> a(256);
    for (int i = 0; i < kFrame; ++i) {
        const long k = from + i;
        const double v = k >= 0 && k < static_cast<long>(s.size()) ? s[static_cast<size_t>(k)] : 0.0;
        a[static_cast<size_t>(i)] = v * (0.5 - 0.5 * std::cos(2 * M_PI * i / (kFrame - 1)));
    }
    fft(a, false);
    std::vector<double> p;
    for (int bin = 300 * 256 / kRate; bin <= 3400 * 256 / kRate; ++bin)
        p.push_back(std::norm(a[static_cast<size_t>(bin)]));
    return p;
}

// The speaker's recording y against the reference x. Speech frames: those of
// the reference within 35 dB of its loud frames (95th percentile). Each block
// of 0.5 s is aligned on its own (within 30 ms of the whole's alignment), as a
// jitter buffer moves the delay during a call. A speech frame is silent when
// the recording's is 20 dB below the reference's (the gain of the path taken
// out), garbled when their log-spectral distance exceeds kGarbledDb.
constexpr double kGarbledDb = 10.0;
OneWay compare(const Samples& x, const Samples& y)
{
    OneWay r;
    if (x.size() < static_cast<size_t>(kRate) || y.size() < static_cast<size_t>(kRate))
        return r;
    const int lag = bestLag(x, y, -static_cast<int>(x.size() / 2), static_cast<int>(y.size() / 2));
    r.delayMs = 1000.0 * lag / kRate;
    const long frames = static_cast<long>(x.size()) / kFrame;
    std::vector<double> ex(static_cast<size_t>(frames));
    for (long f = 0; f < frames; ++f)
        ex[static_cast<size_t>(f)] = energy(x, f * kFrame, kFrame);
    std::vector<double> sorted = ex;
    std::sort(sorted.begin(), sorted.end());
    const double loud = sorted[sorted.size() * 95 / 100];
    const auto speech = [&](long f) { return ex[static_cast<size_t>(f)] > loud * std::pow(10.0, -3.5); };

    // Alignment per block of 5 frames (100 ms), each searched within 300 ms of
    // the last speech block's: a jitter buffer or a stream that ran dry moves
    // the delay during a call (by 100 ms and more), and a move costs only the
    // block it falls in.
    const long block = 5, search = kRate * 3 / 10;
    std::vector<long> lagOf(static_cast<size_t>(frames), lag);
    std::vector<long> voicedLags;  // of the blocks with enough speech to align on
    long previous = lag;
    for (long b = 0; b * block < frames; ++b) {
        const long from = b * block * kFrame, len = std::min(block, frames - b * block) * kFrame;
        int voiced = 0;
        for (long f = b * block; f < std::min(frames, (b + 1) * block); ++f)
            voiced += speech(f) ? 1 : 0;
        long at = previous;
        if (voiced >= 3) {
            // Normalised correlation over the block and 50 ms either side; the
            // alignment moves only for a clearly better match (a weak block,
            // a fricative or a concealed frame, would otherwise move it at random).
            const long wFrom = std::max(0L, from - kRate / 20);
            const long wTo = std::min(static_cast<long>(x.size()), from + len + kRate / 20);
            const double wx = energy(x, wFrom, wTo - wFrom);
            const auto score = [&](long d) {
                double c = 0;
                for (long k = wFrom; k < wTo; ++k) {
                    const long j = k + d;
                    if (j >= 0 && j < static_cast<long>(y.size()))
                        c += x[static_cast<size_t>(k)] * y[static_cast<size_t>(j)];
                }
                const double wy = energy(y, wFrom + d, wTo - wFrom);
                return wx > 0 && wy > 0 ? c / std::sqrt(wx * wy) : 0.0;
            };
            const double stay = score(previous);
            double top = stay;
            for (long d = previous - search; d <= previous + search; ++d) {
                const double sc = score(d);
                if (sc > top) {
                    top = sc;
                    at = d;
                }
            }
            if (top < 0.5 || top - stay < 0.1)
                at = previous;
            if (!voicedLags.empty() && std::abs(at - voicedLags.back()) > kRate * 5 / 1000)
                ++r.delaySteps;
            voicedLags.push_back(at);
            previous = at;
        }
        for (long f = b * block; f < std::min(frames, (b + 1) * block); ++f)
            lagOf[static_cast<size_t>(f)] = at;
    }
    // Drift: the median alignment of the last ten such blocks against the first ten's.
    if (voicedLags.size() >= 20) {
        const auto medianOf = [](std::vector<long> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const long first = medianOf({voicedLags.begin(), voicedLags.begin() + 10});
        const long last = medianOf({voicedLags.end() - 10, voicedLags.end()});
        r.driftMs = 1000.0 * static_cast<double>(last - first) / kRate;
    }

    // The path's gain: the median energy ratio of the speech frames.
    std::vector<double> ratios;
    for (long f = 0; f < frames; ++f)
        if (speech(f))
            ratios.push_back(energy(y, f * kFrame + lagOf[static_cast<size_t>(f)], kFrame)
                             / ex[static_cast<size_t>(f)]);
    if (ratios.empty())
        return r;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    const double gain = std::max(ratios[ratios.size() / 2], 1e-9);

    std::vector<double> lsds;
    int bad = 0, silent = 0, run = 0, longest = 0;
    for (long f = 0; f < frames; ++f) {
        if (!speech(f))
            continue;
        ++r.speechFrames;
        const long at = f * kFrame + lagOf[static_cast<size_t>(f)];
        const double ey = energy(y, at, kFrame) / gain;
        bool isSilent = false, garbled = false;
        if (dB(ey) < dB(ex[static_cast<size_t>(f)]) - 20) {
            isSilent = true;
        } else {
            const std::vector<double> px = spectrum(x, f * kFrame), py = spectrum(y, at);
            // Bins more than 40 dB below the frame's loudest are floored there: quiet
            // bins would otherwise weigh as much as the formants.
            const double floorX = *std::max_element(px.begin(), px.end()) * 1e-4;
            double sum = 0;
            for (size_t k = 0; k < px.size(); ++k) {
                const double d = dB(std::max(px[k], floorX)) - dB(std::max(py[k] / gain, floorX));
                sum += d * d;
            }
            const double lsd = std::sqrt(sum / static_cast<double>(px.size()));
            lsds.push_back(lsd);
            garbled = lsd > kGarbledDb;
        }
        if (qEnvironmentVariableIsSet("AUDIO_FRAMES"))
            std::printf("frame %ld lag %ld ref %.1f dB rec %.1f dB lsd %.1f%s\n", f, lagOf[static_cast<size_t>(f)],
                        dB(ex[static_cast<size_t>(f)]), dB(ey), lsds.empty() || isSilent ? -1.0 : lsds.back(),
                        isSilent  ? " silent"
                        : garbled ? " garbled"
                                  : "");
        bad += isSilent || garbled ? 1 : 0;
        silent += isSilent ? 1 : 0;
        run = isSilent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::sort(lsds.begin(), lsds.end());
    r.lsd = lsds.empty() ? kNone : lsds[lsds.size() / 2];
    r.badPercent = 100.0 * bad / std::max(1, r.speechFrames);
    r.silentPercent = 100.0 * silent / std::max(1, r.speechFrames);
    r.longestSilentMs = 20.0 * longest;
    return r;
}

// ---- the recorder and the reference player -----------------------------------

class Recorder {
public:
    bool start()
    {
        m_data.clear();
        QObject::connect(&m_rec, &QProcess::readyReadStandardOutput,
                         [this] { m_data += m_rec.readAllStandardOutput(); });
        m_rec.start(QStringLiteral("parec"),
                    {QStringLiteral("-d"), QStringLiteral("bench.monitor"), QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                     QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=100")});
        return m_rec.waitForStarted(3000);
    }
    void stop(Samples& left, Samples& right)
    {
        m_rec.terminate();
        m_rec.waitForFinished(2000);
        m_data += m_rec.readAllStandardOutput();
        left.clear();
        right.clear();
        for (qsizetype i = 0; i + 3 < m_data.size(); i += 4) {
            left.push_back(qFromLittleEndian<qint16>(m_data.constData() + i) / 32768.0);
            right.push_back(qFromLittleEndian<qint16>(m_data.constData() + i + 2) / 32768.0);
        }
    }

private:
    QProcess m_rec;
    QByteArray m_data;
};

bool play(const Samples& s, const QString& device = QStringLiteral("bench_ref"))
{
    QProcess p;
    p.start(QStringLiteral("pacat"), {QStringLiteral("-d"), device, QStringLiteral("--raw"),
                                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                                      QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=200")});
    if (!p.waitForStarted(3000))
        return false;
    p.write(toPcm(s));
    p.closeWriteChannel();
    const int ms = static_cast<int>(1000 * s.size() / kRate) + 3000;
    return waitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
}

// ---- loss in the namespace ----------------------------------------------------

// Only ever inside a network namespace other than the one bench/audio.sh was
// started in (AUDIO_OUTER_NETNS): the script makes one, and the rules go with it.
bool ownNamespace()
{
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof link - 1);
    const QByteArray outer = qgetenv("AUDIO_OUTER_NETNS");
    return n > 0 && !outer.isEmpty() && outer != QByteArray(link, static_cast<int>(n));
}

bool nft(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("nft"), {command});
    if (!p.waitForFinished(5000) || p.exitCode() != 0) {
        std::fprintf(stderr, "nft %s: %s\n", qPrintable(command), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Drops this share of the RTP (and RTCP) from the far end's ports as it arrives.
bool setLoss(int percent)
{
    const QString match = QStringLiteral("udp sport %1 udp dport != %1").arg(QLatin1String(kPeerRtpPorts));
    if (!nft(QStringLiteral("add table inet audiobench"))
        || !nft(QStringLiteral("add chain inet audiobench input { type filter hook input priority 0; policy accept; }"))
        || !nft(QStringLiteral("flush chain inet audiobench input"))
        || !nft(QStringLiteral("add rule inet audiobench input %1 counter").arg(match)))
        return false;
    return percent <= 0
        || nft(QStringLiteral("add rule inet audiobench input %1 numgen random mod 100 < %2 counter drop")
                   .arg(match)
                   .arg(percent));
}

// Packets from the far end's ports seen and dropped since setLoss().
std::pair<qint64, qint64> lossCounters()
{
    QProcess p;
    p.start(QStringLiteral("nft"), {QStringLiteral("list chain inet audiobench input")});
    p.waitForFinished(5000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
    std::vector<qint64> n;
    for (auto it = packets.globalMatch(out); it.hasNext();)
        n.push_back(it.next().captured(1).toLongLong());
    return {n.size() > 0 ? n[0] : 0, n.size() > 1 ? n[1] : 0};
}

// ---- PulseAudio's log ---------------------------------------------------------

// Underruns of the clients' playback streams the sound server logged from a
// mark on (it runs with --log-level=debug): "Implicit underrun of '<stream>'"
// from its native protocol, each a stream that ran dry. The benchmark's own
// streams (pacat, the server's loopback) are left out.
class PulseLog {
public:
    explicit PulseLog(QString path) : m_path(std::move(path)) {}
    void mark() { m_from = QFileInfo(m_path).size(); }
    int underruns() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_from))
            return -1;
        int n = 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            n += line.contains("protocol-native.c: Implicit underrun of '") && !line.contains("'pacat'") ? 1 : 0;
        return n;
    }

private:
    QString m_path;
    qint64 m_from = 0;
};

// ---- the clients --------------------------------------------------------------

class Client {
public:
    virtual ~Client() = default;
    virtual bool start(const SipLab& lab) = 0;  // registered
    virtual bool call() = 0;                    // connected
    virtual void hangup() = 0;
    virtual pid_t pid() const = 0;
    virtual QString why() const = 0;
};

class PhoneClient final : public Client {
public:
    PhoneClient(QString program, QString log) : m_program(std::move(program)), m_log(std::move(log)) {}
    ~PhoneClient() override
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.write("quit\n");
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(5000)) {
            m_p.kill();
            m_p.waitForFinished(2000);
        }
    }
    bool start(const SipLab& lab) override
    {
        m_p.setStandardErrorFile(m_log, QIODevice::Append);
        QObject::connect(&m_p, &QProcess::readyReadStandardOutput, [this] { m_out += m_p.readAllStandardOutput(); });
        // AUDIO_PHONE_OPTIONS: more options of netlab-phone, e.g. "--jitter-ms 40".
        const QStringList args = QStringList{QStringLiteral("--server"),   lab.server(),
                                             QStringLiteral("--user"),     QString::fromLatin1(SipLab::PhoneUser),
                                             QStringLiteral("--password"), QString::fromLatin1(kPassword),
                                             QStringLiteral("--stun"),     QString(),
                                             QStringLiteral("--bind"),     QStringLiteral("127.0.0.1"),
                                             QStringLiteral("--verbose")}
                               + QProcess::splitCommand(qEnvironmentVariable("AUDIO_PHONE_OPTIONS"));
        m_p.start(m_program, args);
        return m_p.waitForStarted(5000)
            && waitFor([this] { return m_out.contains("status Ready To Call ..."); }, 20000);
    }
    bool call() override
    {
        m_out.clear();
        m_p.write("call " + QByteArray(SipLab::PeerUser) + "\n");
        return waitFor([this] { return m_out.contains("status Connected"); }, 20000);
    }
    void hangup() override
    {
        m_p.write("hangup\n");
        waitFor([this] { return m_out.contains("status Disconnected"); }, 5000);
    }
    pid_t pid() const override { return static_cast<pid_t>(m_p.processId()); }
    QString why() const override { return QString::fromUtf8(m_out.right(500)); }

private:
    QString m_program, m_log;
    QProcess m_p;
    QByteArray m_out;
};

// baresip with its concealment (the plc module), unless AUDIO_BARESIP_NO_PLC=1
// asks for the extra run without it, whose figures are labelled so.
bool baresipPlc()
{
    return qEnvironmentVariableIntValue("AUDIO_BARESIP_NO_PLC") == 0;
}

class BaresipClient final : public Client {
public:
    ~BaresipClient() override
    {
        for (int i = 0; i < 2 && m_p.state() != QProcess::NotRunning; ++i) {
            m_p.terminate();
            m_p.waitForFinished(1500);
        }
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(2000);
        }
    }
    bool start(const SipLab& lab) override
    {
        m_ctrl = SipLab::freeTcpPort();
        m_server = lab.server().toUtf8();
        QFile config(m_dir.filePath(QStringLiteral("config")));
        config.open(QIODevice::WriteOnly);
        config.write(
            "poll_method epoll\nsip_listen 127.0.0.1:" + QByteArray::number(SipLab::freeUdpPort())
            + "\nsip_transports udp\nnet_interface 127.0.0.1\naudio_player alsa,default\naudio_source alsa,default\n"
              "audio_alert alsa,null\nrtp_ports "
            + QByteArray(kClientRtpPorts)
            + "\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule alsa.so\n"
            // spandsp's G.711 concealment: installed with baresip-core, loaded
            // only when named. Measured at its best unless told otherwise.
            + (baresipPlc() ? QByteArray("module plc.so\n") : QByteArray())
            + (qEnvironmentVariableIsSet("AUDIO_BARESIP_SNDFILE")
                   ? "module sndfile.so\nsnd_path " + qgetenv("AUDIO_BARESIP_SNDFILE") + "\n"
                   : QByteArray())
            + "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\nctrl_tcp_listen 127.0.0.1:"
            + QByteArray::number(m_ctrl) + "\n");
        config.close();
        QFile accounts(m_dir.filePath(QStringLiteral("accounts")));
        accounts.open(QIODevice::WriteOnly);
        accounts.write("<sip:" + QByteArray(SipLab::PhoneUser) + "@" + m_server + ">;auth_pass=" + QByteArray(kPassword)
                       + ";regint=600;audio_codecs=PCMU,PCMA\n");
        accounts.close();
        QFile(m_dir.filePath(QStringLiteral("contacts"))).open(QIODevice::WriteOnly);
        m_p.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_p, &QProcess::readyRead, [this] { m_out += m_p.readAll(); });
        // stdbuf execs baresip: the process is baresip's.
        m_p.start(QStringLiteral("stdbuf"),
                  {QStringLiteral("-oL"), QStringLiteral("baresip"), QStringLiteral("-f"), m_dir.path()});
        if (!m_p.waitForStarted(5000) || !waitFor([this] { return m_out.contains("200 OK"); }, 20000))
            return false;
        m_control.connectToHost(QHostAddress::LocalHost, m_ctrl);
        QObject::connect(&m_control, &QTcpSocket::readyRead, [this] { m_events += m_control.readAll(); });
        return m_control.waitForConnected(3000);
    }
    bool call() override
    {
        m_events.clear();
        command("dial", "sip:" + QByteArray(SipLab::PeerUser) + "@" + m_server);
        return waitFor([this] { return m_events.contains("CALL_ESTABLISHED"); }, 20000);
    }
    void hangup() override
    {
        command("hangup", "");
        waitFor([this] { return m_events.contains("CALL_CLOSED"); }, 5000);
    }
    pid_t pid() const override { return static_cast<pid_t>(m_p.processId()); }
    QString why() const override { return QString::fromUtf8(m_out.right(500)); }

private:
    void command(const QByteArray& name, const QByteArray& params)
    {
        const QByteArray json = "{\"command\":\"" + name + "\",\"params\":\"" + params + "\",\"token\":\"a\"}";
        m_control.write(QByteArray::number(json.size()) + ':' + json + ',');
        m_control.flush();
    }
    QTemporaryDir m_dir;
    QProcess m_p;
    QTcpSocket m_control;
    QByteArray m_out, m_events, m_server;
    quint16 m_ctrl = 0;
};

// ---- one call of each kind -------------------------------------------------------

struct CallFigures {
    std::vector<double> trips;  // round trip of each chirp, ms
    OneWay oneWay;
    double lossSeen = kNone;  // share of the far end's packets dropped, %
    double cpu = kNone;       // % of a core over the recording
    double underruns = kNone;
};

using MakeClient = std::function<std::unique_ptr<Client>()>;

bool roundTripCall(const MakeClient& make, const SipLab& lab, CallFigures& out)
{
    auto client = make();
    if (!client->start(lab) || !client->call()) {
        std::fprintf(stderr, "  call failed: %s\n", qPrintable(client->why()));
        return false;
    }
    idle(1500);
    Recorder rec;
    if (!rec.start())
        return false;
    idle(1000);
    const bool played = play(chirps(6));
    idle(1500);
    Samples left, right;
    rec.stop(left, right);
    client->hangup();
    if (!played)
        return false;
    out.trips = roundTrips(left, right);
    return true;
}

bool speechCall(const MakeClient& make, const SipLab& lab, const Samples& speech, int loss, PulseLog& pulse,
                CallFigures& out)
{
    if (!setLoss(loss))
        return false;
    auto client = make();
    if (!client->start(lab)) {
        std::fprintf(stderr, "  not registered: %s\n", qPrintable(client->why()));
        return false;
    }
    Recorder rec;
    if (!rec.start())
        return false;
    idle(300);
    if (!client->call()) {
        std::fprintf(stderr, "  call failed: %s\n", qPrintable(client->why()));
        return false;
    }
    const pid_t pid = client->pid();
    // Underruns and CPU from 1 s into the call: a stream's first moments are its start-up.
    idle(1000);
    pulse.mark();
    const double cpuBefore = cpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    // The far end hangs up when its file ends: the window ends well before.
    const int speechMs = static_cast<int>(1000 * speech.size() / kRate);
    const int windowMs = std::max(1000, speechMs - 6000);
    idle(windowMs);
    out.cpu = 100.0 * (cpuSeconds(pid) - cpuBefore) / (static_cast<double>(t.elapsed()) / 1000.0);
    if (qEnvironmentVariableIsSet("AUDIO_DEBUG")) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        std::fprintf(stderr, "  pid %d, threads:", pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm")),
                stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
            comm.open(QIODevice::ReadOnly);
            stat.open(QIODevice::ReadOnly);
            std::fprintf(stderr, " %s=%s", comm.readAll().trimmed().constData(),
                         stat.readAll().split(' ').value(0).constData());
        }
        std::fprintf(stderr, "\n");
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("pactl list short sinks >&2; pactl list short sources >&2; pactl list short sink-inputs "
                            ">&2; pactl list short source-outputs >&2; pactl list short modules >&2; pactl list "
                            "sink-inputs | grep -E 'Sink Input|application.name|media.name' >&2")});
    }
    const int underruns = pulse.underruns();
    out.underruns = underruns >= 0 ? underruns : kNone;
    idle(speechMs - windowMs);
    Samples left, right;
    rec.stop(left, right);
    client->hangup();
    const auto [seen, dropped] = lossCounters();
    out.lossSeen = seen > 0 ? 100.0 * static_cast<double>(dropped) / static_cast<double>(seen) : kNone;
    out.oneWay = compare(speech, right);
    if (qEnvironmentVariableIsSet("AUDIO_KEEP")) {  // the recordings, for a listen
        QFile f(QStringLiteral("%1/speech-%2-%3.raw")
                    .arg(qEnvironmentVariable("AUDIO_KEEP"))
                    .arg(loss)
                    .arg(QDateTime::currentMSecsSinceEpoch()));
        if (f.open(QIODevice::WriteOnly))
            f.write(toPcm(right));
    }
    return true;
}

// ---- figures -----------------------------------------------------------------

struct Spread {
    double median = kNone, low = kNone, high = kNone;
    int n = 0;
};

Spread spreadOf(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back(), static_cast<int>(n)};
}

QString cell(const Spread& s, int decimals)
{
    if (s.n == 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2–%3)")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.low, 0, 'f', decimals)
        .arg(s.high, 0, 'f', decimals);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--compare")) {
        // A recording (8 kHz 16-bit mono raw) against the reference, by hand;
        // AUDIO_FRAMES=1 prints each speech frame.
        QFile raw(args.at(3));
        if (!raw.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray bytes = raw.readAll();
        Samples y;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            y.push_back(qFromLittleEndian<qint16>(bytes.constData() + i) / 32768.0);
        const OneWay w = compare(readWav(args.at(2)), y);
        std::printf("bad frames %.1f %% (silent %.1f %%), LSD %.2f dB, delay %.0f ms, drift %.0f ms, longest silence "
                    "%.0f ms, delay steps %d\n",
                    w.badPercent, w.silentPercent, w.lsd, w.delayMs, w.driftMs, w.longestSilentMs, w.delaySteps);
        return 0;
    }
    if (!ownNamespace()) {
        std::fprintf(stderr, "audio bench: not in a network namespace of its own; run it through bench/audio.sh\n");
        return 2;
    }
    const QString phoneProgram = qEnvironmentVariable("AUDIO_PHONE");
    const Samples speech = readWav(qEnvironmentVariable("AUDIO_SPEECH"));
    const QString pulseLogPath = qEnvironmentVariable("AUDIO_PULSE_LOG");
    if (phoneProgram.isEmpty() || speech.empty() || pulseLogPath.isEmpty()) {
        std::fprintf(stderr, "audio bench: AUDIO_PHONE, AUDIO_SPEECH (8 kHz 16-bit mono WAV) and AUDIO_PULSE_LOG "
                             "are needed; bench/audio.sh sets them\n");
        return 2;
    }
    if (!setLoss(0)) {
        std::fprintf(stderr, "audio bench: cannot set up nftables in the namespace\n");
        return 2;
    }
    if (qEnvironmentVariableIsSet("AUDIO_CALIBRATE")) {
        // The method checked on a path of known delay: PulseAudio's loopback from
        // the microphone to the speaker, asked for AUDIO_CALIBRATE ms.
        QProcess load;
        load.start(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                    QStringLiteral("source=bench_mic"), QStringLiteral("sink=bench_spk"),
                    QStringLiteral("latency_msec=") + qEnvironmentVariable("AUDIO_CALIBRATE")});
        load.waitForFinished(5000);
        const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        idle(2000);
        Recorder rec;
        rec.start();
        idle(1000);
        play(chirps(6));
        idle(1500);
        Samples left, right;
        rec.stop(left, right);
        std::printf("loopback of %s ms: round trips (ms):", qPrintable(qEnvironmentVariable("AUDIO_CALIBRATE")));
        for (double ms : roundTrips(left, right))
            std::printf(" %.0f", ms);
        rec.start();
        idle(500);
        play(speech);
        idle(1000);
        rec.stop(left, right);
        const OneWay w = compare(speech, right);
        std::printf(
            "\nspeech through it: bad frames %.1f %% (silent %.1f %%), LSD %.2f dB, delay %.0f ms, drift %.0f ms\n",
            w.badPercent, w.silentPercent, w.lsd, w.delayMs, w.driftMs);
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        rec.start();
        idle(500);
        play(speech, QStringLiteral("bench_spk"));
        idle(1000);
        rec.stop(left, right);
        const OneWay d = compare(speech, right);
        if (qEnvironmentVariableIsSet("AUDIO_KEEP")) {
            QFile f(qEnvironmentVariable("AUDIO_KEEP") + QStringLiteral("/calibration.raw"));
            if (f.open(QIODevice::WriteOnly))
                f.write(toPcm(right));
        }
        std::printf(
            "speech played straight to the speaker: bad frames %.1f %% (silent %.1f %%), LSD %.2f dB, delay %.0f ms, "
            "drift %.0f ms\n",
            d.badPercent, d.silentPercent, d.lsd, d.delayMs, d.driftMs);
        return 0;
    }
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    std::vector<int> losses = {0, 3, 10};
    if (qEnvironmentVariableIsSet("AUDIO_LOSSES")) {  // by hand: AUDIO_LOSSES=3,10
        losses.clear();
        for (const QString& l : qEnvironmentVariable("AUDIO_LOSSES").split(QLatin1Char(',')))
            losses.push_back(l.toInt());
    }

    SipLab::Options echoOptions;
    echoOptions.phonePassword = QString::fromLatin1(kPassword);
    echoOptions.echo = true;
    echoOptions.rtpPorts = QString::fromLatin1(kPeerRtpPorts);
    // Neither peer's ring nor what the speech peer hears may reach the client's
    // speaker: they go to a device of the audio bridge that nothing reads.
    // Not ALSA's null device: it never blocks, and the player's thread spun on
    // it, a whole core in every call, beside the client being measured.
    echoOptions.player = QStringLiteral("aubridge,nowhere");
    SipLab echoLab(echoOptions);
    SipLab::Options speechOptions = echoOptions;
    speechOptions.echo = false;
    speechOptions.sourceFile = qEnvironmentVariable("AUDIO_SPEECH");
    // What the client sends goes nowhere, as does its ring.
    SipLab speechLab(speechOptions);
    if (!echoLab.start() || !speechLab.start()) {
        std::fprintf(stderr, "lab: %s%s\n", qPrintable(echoLab.error()), qPrintable(speechLab.error()));
        return 1;
    }
    PulseLog pulse(pulseLogPath);
    const QString engineLog = qEnvironmentVariable("AUDIO_ENGINE_LOG", QStringLiteral("/dev/null"));
    const std::vector<std::pair<const char*, MakeClient>> clients = {
        {"softphone", [&] { return std::make_unique<PhoneClient>(phoneProgram, engineLog); }},
        {"baresip", [] { return std::make_unique<BaresipClient>(); }},
    };
    // [client][loss index] per run; round trips per call.
    std::vector<std::vector<CallFigures>> trip(2),
        speechBy[3] = {std::vector<std::vector<CallFigures>>(2), std::vector<std::vector<CallFigures>>(2),
                       std::vector<std::vector<CallFigures>>(2)};
    const bool speechOnly = qEnvironmentVariableIntValue("AUDIO_SPEECH_ONLY") != 0;  // by hand: no round trips
    // By hand, while trying the phone's settings: AUDIO_PHONE_ONLY=1 leaves baresip out.
    const size_t clientCount = qEnvironmentVariableIntValue("AUDIO_PHONE_ONLY") != 0 ? 1 : clients.size();
    for (int run = 0; run < runs; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
        for (size_t c = 0; c < clientCount && !speechOnly; ++c) {
            CallFigures f;
            setLoss(0);
            roundTripCall(clients[c].second, echoLab, f);
            std::fprintf(stderr, "  %-9s round trip (ms):", clients[c].first);
            for (double ms : f.trips)
                std::fprintf(stderr, " %.0f", ms);
            std::fprintf(stderr, "\n");
            trip[c].push_back(f);
            idle(500);
        }
        for (size_t l = 0; l < (speechOnly ? 1 : losses.size()); ++l)
            for (size_t c = 0; c < clientCount; ++c) {
                CallFigures f;
                speechCall(clients[c].second, speechLab, speech, losses[l], pulse, f);
                std::fprintf(
                    stderr,
                    "  %-9s %2d %% loss (seen %.1f %%): bad frames %.1f %% (silent %.1f %%), LSD %.2f dB, "
                    "delay %.0f ms, drift %.0f ms, steps %d, longest silence %.0f ms, underruns %.0f, CPU %.2f %%\n",
                    clients[c].first, losses[l], f.lossSeen, f.oneWay.badPercent, f.oneWay.silentPercent, f.oneWay.lsd,
                    f.oneWay.delayMs, f.oneWay.driftMs, f.oneWay.delaySteps, f.oneWay.longestSilentMs, f.underruns,
                    f.cpu);
                speechBy[l][c].push_back(f);
                idle(500);
            }
        setLoss(0);
    }

    struct Row {
        QString name;
        std::function<std::vector<double>(size_t client)> values;
        int decimals;
        QString csv;
    };
    const auto perCall = [&](size_t l, const std::function<double(const CallFigures&)>& get) {
        return [&, l, get](size_t c) {
            std::vector<double> v;
            for (const CallFigures& f : speechBy[l][c])
                v.push_back(get(f));
            return v;
        };
    };
    std::vector<Row> rows;
    rows.push_back({QStringLiteral("round trip through an echoing far end (ms)"),
                    [&](size_t c) {
                        std::vector<double> v;
                        for (const CallFigures& f : trip[c])
                            v.push_back(spreadOf(f.trips).median);
                        return v;
                    },
                    0, QStringLiteral("round_trip_ms")});
    rows.push_back({QStringLiteral("  its spread within a call, highest - lowest (ms)"),
                    [&](size_t c) {
                        std::vector<double> v;
                        for (const CallFigures& f : trip[c]) {
                            const Spread s = spreadOf(f.trips);
                            v.push_back(s.n ? s.high - s.low : kNone);
                        }
                        return v;
                    },
                    0, QStringLiteral("round_trip_spread_ms")});
    for (size_t l = 0; l < losses.size(); ++l) {
        const QString at = QStringLiteral(", %1 % loss").arg(losses[l]);
        const QString tag = QStringLiteral("_%1").arg(losses[l]);
        rows.push_back({QStringLiteral("bad frames (% of speech)") + at,
                        perCall(l, [](const CallFigures& f) { return f.oneWay.badPercent; }), 1,
                        QStringLiteral("bad") + tag});
        rows.push_back({QStringLiteral("  of which silent (%)") + at,
                        perCall(l, [](const CallFigures& f) { return f.oneWay.silentPercent; }), 1,
                        QStringLiteral("silent") + tag});
        rows.push_back({QStringLiteral("log-spectral distance, median (dB)") + at,
                        perCall(l, [](const CallFigures& f) { return f.oneWay.lsd; }), 2, QStringLiteral("lsd") + tag});
        rows.push_back({QStringLiteral("  delay steps (moves of 5 ms and more)") + at,
                        perCall(l, [](const CallFigures& f) { return static_cast<double>(f.oneWay.delaySteps); }), 0,
                        QStringLiteral("steps") + tag});
        rows.push_back({QStringLiteral("loss seen by nftables (%)") + at,
                        perCall(l, [](const CallFigures& f) { return f.lossSeen; }), 1,
                        QStringLiteral("loss_seen") + tag});
    }
    rows.push_back({QStringLiteral("longest silence in speech, clean call (ms)"),
                    perCall(0, [](const CallFigures& f) { return f.oneWay.longestSilentMs; }), 0,
                    QStringLiteral("longest_silence_ms")});
    rows.push_back({QStringLiteral("PulseAudio underruns, clean call"),
                    perCall(0, [](const CallFigures& f) { return static_cast<double>(f.underruns); }), 0,
                    QStringLiteral("underruns")});
    rows.push_back({QStringLiteral("delay drift in a clean call, last - first (ms)"),
                    perCall(0, [](const CallFigures& f) { return f.oneWay.driftMs; }), 0, QStringLiteral("drift_ms")});
    rows.push_back({QStringLiteral("CPU in a clean call (% of a core)"),
                    perCall(0, [](const CallFigures& f) { return f.cpu; }), 2, QStringLiteral("cpu_call")});

    std::printf("\n%d runs; median (lowest–highest) over the calls\n\n", runs);
    std::printf("| %-52s | %-22s | %-22s |\n", "figure", "softphone",
                baresipPlc() ? "baresip with plc" : "baresip, no plc (extra)");
    std::printf(
        "|------------------------------------------------------|------------------------|------------------------|\n");
    QStringList header{QStringLiteral("date"), QStringLiteral("commit"), QStringLiteral("runs")};
    QStringList values{QDateTime::currentDateTimeUtc().toString(Qt::ISODate), qEnvironmentVariable("BENCH_COMMIT"),
                       QString::number(runs)};
    for (const Row& r : rows) {
        const Spread a = spreadOf(r.values(0)), b = spreadOf(r.values(1));
        std::printf("| %-52s | %-22s | %-22s |\n", qPrintable(r.name), qPrintable(cell(a, r.decimals)),
                    qPrintable(cell(b, r.decimals)));
        header << QStringLiteral("phone_") + r.csv
               << (baresipPlc() ? QStringLiteral("baresip_plc_") : QStringLiteral("baresip_noplc_")) + r.csv;
        values << QString::number(a.median, 'f', 2) << QString::number(b.median, 'f', 2);
    }
    // The goals against the far end in the same run, by the medians: no more
    // bad frames under loss and no more CPU in a clean call than baresip's; the
    // round trip against AUDIO_ROUND_TRIP_TODAY_MS, when given.
    std::printf("\ngoals (medians, softphone against %s):\n",
                baresipPlc() ? "baresip with plc" : "baresip without plc");
    const auto medianOf = [&rows](const QString& csv, size_t client) {
        for (const Row& r : rows)
            if (r.csv == csv)
                return spreadOf(r.values(client)).median;
        return kNone;
    };
    const auto verdict = [&](const QString& what, const QString& csv, double limit, const char* against) {
        const double ours = medianOf(csv, 0);
        if (std::isnan(ours) || std::isnan(limit)) {
            std::printf("  %-44s not measured\n", qPrintable(what));
            return;
        }
        std::printf("  %-44s %s: %.2f against %.2f (%s)\n", qPrintable(what), ours <= limit ? "met" : "not met", ours,
                    limit, against);
    };
    for (const int loss : losses) {
        if (loss == 0)
            continue;
        const QString csv = QStringLiteral("bad_%1").arg(loss);
        verdict(QStringLiteral("bad frames at %1 % loss").arg(loss), csv, medianOf(csv, 1), "baresip");
    }
    verdict(QStringLiteral("CPU in a clean call"), QStringLiteral("cpu_call"), medianOf(QStringLiteral("cpu_call"), 1),
            "baresip");
    const double today = qEnvironmentVariableIsSet("AUDIO_ROUND_TRIP_TODAY_MS")
                           ? qEnvironmentVariable("AUDIO_ROUND_TRIP_TODAY_MS").toDouble()
                           : kNone;
    verdict(QStringLiteral("round trip"), QStringLiteral("round_trip_ms"), today, "today");
    appendResultLine(header, values);
    return 0;
}
