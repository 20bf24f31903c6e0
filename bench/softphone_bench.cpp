// The phone on its real engine beside baresip doing the same work as the same
// user, in one run, against the lab's kamailio and auto-answering baresip peer
// on 127.0.0.1. Not a test: it prints figures, and appends one line per run of
// the whole benchmark to bench/results/bench.csv. Run it under
// tests/integration/with-pulse.sh (bench/run.sh does).
//
//   softphone_bench              the side-by-side table (BENCH_RUNS, BENCH_IDLE_S)
//   softphone_bench --soak N     N calls in one phone; memory, descriptors, threads
//
// SIP times are read from the registrar's own log (its clock), so both clients
// are timed on the same events: the first REGISTER to the registrar's 200, and
// the first INVITE to the ACK of the answer.
#include "phone/CallStatus.h"
#include "tests/support/PhoneKit.h"
#include "skin/ImageButton.h"
#include "rtc/IRTCClient.h"
#include "rtc/IRTCClientProvisioning.h"
#include "rtc/linphone/LinphoneClient.h"
#include "history/RecentCallFile.h"
#include "bench/ProcessCpu.h"
#include "bench/ResultsCsv.h"
#include "lab/SipLab.h"
#include "sound/SoundPlayer.h"
#include "window/KeyToneSounds.h"
#include "window/frmSoftphone.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <linphone++/linphone.hh>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

const char* const kPassword = "bench-pass";

// Waits in a plain event loop: nothing of ours runs meanwhile, so a CPU window
// measures the engine and Qt, not the benchmark.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks a condition every millisecond, in the event loop.
bool waitFor(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Memory of a process in MB from smaps_rollup: resident, proportional, private.
struct Memory {
    double rss = -1, pss = -1, priv = -1, anon = -1;
    double dirty = -1;  // private dirty: what the process itself wrote
};

Memory memoryOf(pid_t pid)
{
    Memory m;
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    double privKb = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double kb = parts.at(1).toDouble();
        if (parts.at(0) == "Rss:")
            m.rss = kb / 1024;
        else if (parts.at(0) == "Pss:")
            m.pss = kb / 1024;
        else if (parts.at(0) == "Private_Clean:" || parts.at(0) == "Private_Dirty:")
            privKb += kb;
        if (parts.at(0) == "Private_Dirty:")
            m.dirty = kb / 1024;
        else if (parts.at(0) == "Anonymous:")
            m.anon = kb / 1024;
    }
    m.priv = privKb / 1024;
    return m;
}

// CPU time of each thread of a process by the thread's name, in seconds.
std::map<QString, double> cpuByThread(pid_t pid)
{
    std::map<QString, double> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        // The main thread by its role: the engine's media threads carry the process's name too.
        const QString name = task == QString::number(pid) ? QStringLiteral("(main thread)")
                                                          : QString::fromUtf8(comm.readAll().trimmed());
        out[name] += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return out;
}

// CPU share of a process over a window, in percent of one core. With
// BENCH_THREADS=1 it also prints each thread's share (threads of one name
// added up), to tell where the time goes. With BENCH_PERF=FILE, `perf record`
// samples the process over the window into FILE (name: the window's label).
double cpuPercent(pid_t pid, int windowMs, const char* label = "")
{
    const bool perThread = qEnvironmentVariableIntValue("BENCH_THREADS") != 0;
    const std::map<QString, double> threadsBefore = perThread ? cpuByThread(pid) : std::map<QString, double>{};
    QProcess perf;
    const QString perfFile = qEnvironmentVariable("BENCH_PERF");
    if (!perfFile.isEmpty() && *label) {
        perf.start(QStringLiteral("perf"),
                   {QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-o"),
                    perfFile + QLatin1Char('.') + QLatin1String(label), QStringLiteral("-p"), QString::number(pid),
                    QStringLiteral("--"), QStringLiteral("sleep"), QString::number(windowMs / 1000.0)});
        perf.waitForStarted(3000);
    }
    const double before = cpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    idle(windowMs);
    const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
    const double share = 100.0 * (cpuSeconds(pid) - before) / seconds;
    if (perThread) {
        std::fprintf(stderr, "  CPU by thread, %s window (%% of a core):", label);
        for (const auto& [name, cpu] : cpuByThread(pid)) {
            const auto was = threadsBefore.find(name);
            const double used = cpu - (was == threadsBefore.end() ? 0.0 : was->second);
            if (used > 0)
                std::fprintf(stderr, " %s %.2f;", qPrintable(name), 100.0 * used / seconds);
        }
        std::fprintf(stderr, "\n");
    }
    perf.waitForFinished(windowMs + 5000);
    return share;
}

// What a process does with sockets and waits over a window, by strace
// attached to all its threads: sockets opened, connects, and waits (the poll
// family and epoll). -1 when strace could not attach. Run apart from the CPU
// windows: tracing slows every system call.
struct Syscalls {
    double sockets = -1, connects = -1, waits = -1;
};

Syscalls syscallsOf(pid_t pid, int windowMs)
{
    Syscalls out;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("strace"));
    QProcess strace;
    strace.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-qq"), QStringLiteral("-o"), file,
                  QStringLiteral("-e"),
                  QStringLiteral("trace=socket,connect,poll,ppoll,epoll_wait,epoll_pwait,select,pselect6"),
                  QStringLiteral("-p"), QString::number(pid)});
    if (!strace.waitForStarted(3000))
        return out;
    idle(300);  // attached to every thread
    const QString startedWith = QString::fromUtf8(strace.readAllStandardError());
    idle(windowMs);
    strace.terminate();  // strace detaches and writes its summary
    if (!strace.waitForFinished(5000)) {
        strace.kill();
        strace.waitForFinished(2000);
        return out;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || startedWith.contains(QLatin1String("Operation not permitted")))
        return out;
    out = {0, 0, 0};
    const double perWindow = 20000.0 / windowMs;  // shown per 20 s
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 5 || parts.first().startsWith('%') || parts.first().startsWith('-'))
            continue;
        const double calls = parts.at(3).toDouble() * perWindow;
        const QByteArray& name = parts.last();
        if (name == "socket")
            out.sockets += calls;
        else if (name == "connect")
            out.connects += calls;
        else if (name != "total")
            out.waits += calls;
    }
    return out;
}

int countEntries(const QString& folder)
{
    return static_cast<int>(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Heap bytes handed out by malloc and not freed, in MB: growth here is memory
// kept, unlike RSS, which also moves with fragmentation and freed pages kept.
double heapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// What each open descriptor of this process is: a file's path, or for a socket
// its kind and, for a local one, the path it is connected to when the kernel
// tells it.
QStringList openDescriptors()
{
    std::map<QString, QString> unixPaths;  // inode -> path, from /proc/net/unix
    QFile net(QStringLiteral("/proc/net/unix"));
    if (net.open(QIODevice::ReadOnly))
        for (const QByteArray& line : net.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() >= 8)
                unixPaths[QString::fromLatin1(f.at(6))] = QString::fromLatin1(f.at(7));
        }
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(QLatin1String("socket:["))) {
            const QString inode = target.mid(8).chopped(1);
            if (unixPaths.count(inode))
                target += QStringLiteral(" unix ") + unixPaths[inode];
        }
        out << target;
    }
    return out;
}

QStringList threadNames()
{
    QStringList out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/comm"));
        if (f.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(f.readAll().trimmed());
    }
    return out;
}

// What is in `after` and not in `before`, one each.
QStringList added(QStringList before, const QStringList& after)
{
    QStringList out;
    for (const QString& a : after)
        if (!before.removeOne(a))
            out << a;
    return out;
}

int threadsOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The registrar's log, read from a mark on: arrival times of requests and of
// completed registrations, on its clock.
class RegistrarLog {
public:
    explicit RegistrarLog(const QString& path) : m_path(path) {}
    void mark() { m_from = QFileInfo(m_path).size(); }

    // First REGISTER after the mark to the registration it ends in, in ms.
    double registerMs() const
    {
        double first = -1;
        for (const Line& l : lines()) {
            if (l.what == "ARRIVED" && l.method == "REGISTER" && first < 0)
                first = l.time;
            if (l.what == "REGISTERED" && first >= 0)
                return (l.time - first) * 1000;
        }
        return -1;
    }
    // First INVITE after the mark to the last ACK of the same call, in ms
    // (the ACK of the answer comes after the ACK of the challenge).
    double inviteToAckMs() const
    {
        const std::vector<Line> all = lines();
        QByteArray callId;
        double first = -1, ack = -1;
        for (const Line& l : all) {
            if (l.what == "ARRIVED" && l.method == "INVITE" && callId.isEmpty()) {
                callId = l.callId;
                first = l.time;
            }
            if (!callId.isEmpty() && l.method == "ACK" && l.callId == callId)
                ack = l.time;
        }
        return first >= 0 && ack >= 0 ? (ack - first) * 1000 : -1;
    }
    // The relayed (authenticated, so last) INVITE after the mark to the first
    // provisional answer the callee sends back through the registrar, in ms.
    double inviteAnsweredMs() const
    {
        const std::vector<Line> all = lines();
        double invite = -1;
        QByteArray callId;
        for (const Line& l : all)
            if (l.what == "ARRIVED" && l.method == "INVITE") {
                invite = l.time;
                callId = l.callId;
            }
        for (const Line& l : all)
            if (invite >= 0 && l.what == "REPLIED" && l.callId == callId && l.time >= invite
                && l.method.startsWith('1'))
                return (l.time - invite) * 1000;
        return -1;
    }
    int acksAfterMark() const
    {
        int n = 0;
        for (const Line& l : lines())
            n += l.method == "ACK" ? 1 : 0;
        return n;
    }

private:
    struct Line {
        QByteArray what, method, callId;
        double time = 0;
    };
    std::vector<Line> lines() const
    {
        std::vector<Line> out;
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_from))
            return out;
        static const QRegularExpression arrived(QStringLiteral("ARRIVED (\\S+) (\\S+) (\\d+\\.\\d+)"));
        static const QRegularExpression registered(QStringLiteral("REGISTERED (\\S+) (\\d+\\.\\d+)"));
        static const QRegularExpression replied(QStringLiteral("REPLIED (\\d+) (\\S+) (\\d+\\.\\d+)"));
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString text = QString::fromUtf8(raw);
            if (const auto m = arrived.match(text); m.hasMatch())
                out.push_back({"ARRIVED", m.captured(1).toUtf8(), m.captured(2).toUtf8(), m.captured(3).toDouble()});
            else if (const auto p = replied.match(text); p.hasMatch())
                out.push_back({"REPLIED", p.captured(1).toUtf8(), p.captured(2).toUtf8(), p.captured(3).toDouble()});
            else if (const auto r = registered.match(text); r.hasMatch())
                out.push_back({"REGISTERED", "REGISTER", r.captured(1).toUtf8(), r.captured(2).toDouble()});
        }
        return out;
    }
    QString m_path;
    qint64 m_from = 0;
};

// One run's figures for one program; -1 where it could not be measured.
struct Figures {
    double readyMs = -1;          // phone: start-up (login given) to "Ready To Call ..."
    double engineMs = -1;         // phone: engine creation, sound devices included
    double firstRegisterMs = -1;  // phone: profile enabled to registered, seen by the engine
    double registerMs = -1;       // at the registrar
    double inviteAckMs = -1;      // at the registrar
    double connectedMs = -1;      // call button (or dial command) to the client's own "connected"
    double answeredMs = -1;       // an incoming INVITE relayed to the client to its 100/180, at the registrar
    Memory idleMem, callMem;
    double cpuIdle = -1, cpuCall = -1;
    Syscalls idleCalls;          // registered and idle, per 20 s
    double cpuHeadsetCall = -1;  // a call on a sink that says it is a headset
    double keyFirstMs = -1;      // the first key press of the run: its tone is loaded then
    double keyMs = -1;           // the later presses, median
};

// Key press to sound: from a keypad click to the first samples of its tone in
// the null sink's monitor as parec hands them over; an upper bound, as the
// recorder's own few milliseconds are included.
void measureKeyToSound(frmSoftphone& w, Figures& f, int presses)
{
    QProcess rec;
    rec.start(QStringLiteral("parec"),
              {QStringLiteral("-d"), QStringLiteral("softphone_sink.monitor"), QStringLiteral("--raw"),
               QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
               QStringLiteral("--latency-msec=2")});
    if (!rec.waitForStarted(3000))
        return;
    QElapsedTimer clock;
    clock.start();
    bool armed = false;
    qint64 soundAt = -1;
    QObject::connect(&rec, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray data = rec.readAllStandardOutput();
        if (!armed)
            return;
        const auto* samples = reinterpret_cast<const qint16*>(data.constData());
        for (qsizetype i = 0; i < data.size() / 2; ++i) {
            if (samples[i] > 300 || samples[i] < -300) {
                soundAt = clock.nsecsElapsed();
                armed = false;
                return;
            }
        }
    });
    // The recorder running and the sink silent. The null sink renders up to
    // two seconds ahead while nothing plays, and what it rendered before the
    // recorder came reaches the monitor first: a press within those two
    // seconds would be timed late by the sink, not by the phone.
    idle(3000);
    std::vector<double> later;
    for (int i = 0; i < presses; ++i) {
        soundAt = -1;
        armed = true;
        const qint64 pressAt = clock.nsecsElapsed();
        w.button(QStringLiteral("Picture20"))->click();
        if (waitFor([&] { return soundAt >= 0; }, i == 0 ? 5000 : 2000)) {
            const double ms = static_cast<double>(soundAt - pressAt) / 1e6;
            if (i == 0)
                f.keyFirstMs = ms;
            else
                later.push_back(ms);
        }
        armed = false;
        idle(400);  // the 80 ms tone over, silence again
    }
    std::sort(later.begin(), later.end());
    if (!later.empty())
        f.keyMs = later[later.size() / 2];
    rec.terminate();
    rec.waitForFinished(2000);
    w.setNumber(QString());
}

// The idle window strace counts sockets and waits in (BENCH_SYSCALL_S, 20 s).
int syscallWindowMs()
{
    return 1000 * (qEnvironmentVariableIsSet("BENCH_SYSCALL_S") ? qEnvironmentVariableIntValue("BENCH_SYSCALL_S") : 20);
}

// The CPU window of each call (BENCH_CALL_S, 5 s); a longer one moves less
// from run to run.
int callWindowMs()
{
    return 1000 * (qEnvironmentVariableIsSet("BENCH_CALL_S") ? qEnvironmentVariableIntValue("BENCH_CALL_S") : 5);
}

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// While it lives, the sound server's default sink is a null sink that says it
// is a headset (device.form_factor), as a USB or Bluetooth headset's does.
class HeadsetAsDefault {
public:
    HeadsetAsDefault() : m_before(pactl({QStringLiteral("get-default-sink")}))
    {
        m_module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=bench_headset"),
                          QStringLiteral("sink_properties='device.description=Headset device.form_factor=headset'")});
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("bench_headset")});
    }
    ~HeadsetAsDefault()
    {
        if (!m_before.isEmpty())
            pactl({QStringLiteral("set-default-sink"), m_before});
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), m_module});
    }
    HeadsetAsDefault(const HeadsetAsDefault&) = delete;
    HeadsetAsDefault& operator=(const HeadsetAsDefault&) = delete;

private:
    QString m_before;
    QString m_module;
};

LinphoneClient::Options engineOptions()
{
    LinphoneClient::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");  // signalling and media stay on the loopback
    if (qEnvironmentVariableIsSet("BENCH_ITERATE_MS"))
        o.iterateMs = qEnvironmentVariableIntValue("BENCH_ITERATE_MS");
    if (qEnvironmentVariableIsSet("BENCH_CALL_ITERATE_MS"))
        o.callIterateMs = qEnvironmentVariableIntValue("BENCH_CALL_ITERATE_MS");
    if (qEnvironmentVariableIsSet("BENCH_IDLE_ITERATE_MS"))
        o.idleIterateMs = qEnvironmentVariableIntValue("BENCH_IDLE_ITERATE_MS");
    o.echoCancellation =
        !qEnvironmentVariableIntValue("BENCH_NO_ECHO_CANCELLATION");  // on, as the phone runs by default
    // The engine's sound device for calls (playback and capture), as the tuning
    // wizard would choose it, e.g. "ALSA: default device"; unset: the engine's default.
    if (qEnvironmentVariableIsSet("BENCH_SOUND_DEVICE"))
        o.devices.playback = o.devices.capture = qEnvironmentVariable("BENCH_SOUND_DEVICE");
    if (qEnvironmentVariableIntValue("BENCH_NO_RINGBACK"))  // to tell the ring-back's share in the soak
        o.ringbackResource.clear();
    return o;
}

// Where start-up time goes: the engine alone, created and registered.
void measureEngineParts(SipLab& lab, Figures& f)
{
    rtc::RegistrationState last = rtc::RegistrationState::NotRegistered;
    QElapsedTimer t;
    t.start();
    LinphoneClient client(engineOptions());
    if (rtc::result::failed(client.Initialize()))
        return;
    f.engineMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (qEnvironmentVariableIntValue("BENCH_THREADS")) {
        const rtc::SoundChoice used = client.tuning().current();
        std::fprintf(stderr, "  engine's sound devices (playback %s, capture %s):", qPrintable(used.playback),
                     qPrintable(used.capture));
        for (const rtc::SoundDevice& d : client.tuning().devices())
            std::fprintf(stderr, " \"%s\";", qPrintable(d.id));
        std::fprintf(stderr, "\n");
    }
    client.put_EventFilter(rtc::eventfilter::RegistrationStateChange);
    client.setEventHandler([&](const rtc::Event& e) {
        if (e.type == rtc::EventType::RegistrationStateChange)
            last = e.registrationState;
    });
    const QString profile =
        QStringLiteral("<provision key=\"00000000-0000-0000-0000-000000000000\" name=\"%1\" expires=\"600\">"
                       "<user account=\"%1\" name=\"\" password=\"%2\" uri=\"sip:%1@%3\" /> "
                       "<sipsrv addr=\"%3\" protocol=\"UDP\" auth=\"digest\" role=\"registrar\"><session "
                       "party=\"first\" type=\"pc2ph\" /></sipsrv>"
                       "<sipsrv addr=\"%3\" protocol=\"UDP\" auth=\"digest\" role=\"proxy\"><session party=\"first\" "
                       "type=\"pc2ph\" /></sipsrv>"
                       "<provider calldisplay=\"sip:%1@%3\" /></provision>")
            .arg(QString::fromLatin1(SipLab::PhoneUser), QString::fromLatin1(kPassword), lab.server());
    std::shared_ptr<rtc::IRTCProfile> p;
    if (rtc::result::failed(client.provisioning()->CreateProfile(profile, p)))
        return;
    t.restart();
    client.provisioning()->EnableProfile(p, 7);
    if (waitFor([&] { return last == rtc::RegistrationState::Registered; }, 15000))
        f.firstRegisterMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The costliest mappings of a process by file: resident and private memory.
void printMappings(pid_t pid, int top)
{
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return;
    struct Cost {
        double rss = 0, priv = 0, dirty = 0;
    };
    std::map<QString, Cost> byFile;
    std::map<QString, double> anonDirty;
    QString current;
    QString lastAnon;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.isEmpty() || parts.at(0).isEmpty())
            continue;
        if (!parts.at(0).endsWith(':')) {  // a mapping's header
            current = parts.size() >= 6 ? QString::fromUtf8(parts.at(5)).section(QLatin1Char('/'), -1)
                                        : QStringLiteral("[anonymous]");
            lastAnon = current.startsWith(QLatin1String("[stack")) ? QStringLiteral("[stack]") : current;
            if (current.startsWith(QLatin1Char('[')) || current.isEmpty())
                current = QStringLiteral("[heap, stacks, anonymous]");
            continue;
        }
        if (parts.size() < 2)
            continue;
        if (parts.at(0) == "Rss:")
            byFile[current].rss += parts.at(1).toDouble() / 1024;
        else if (parts.at(0) == "Private_Clean:" || parts.at(0) == "Private_Dirty:")
            byFile[current].priv += parts.at(1).toDouble() / 1024;
        if (parts.at(0) == "Private_Dirty:") {
            byFile[current].dirty += parts.at(1).toDouble() / 1024;
            // The anonymous part apart: the heap (its arena), thread stacks and
            // other anonymous mappings (other malloc arenas among them).
            if (current.startsWith(QLatin1Char('[')))
                anonDirty[lastAnon] += parts.at(1).toDouble() / 1024;
        }
    }
    std::vector<std::pair<QString, Cost>> sorted(byFile.begin(), byFile.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.rss > b.second.rss; });
    std::printf("\nregistered phone, largest mappings (MB):\n\n| %-36s | %7s | %7s |\n|%s|%s|%s|\n", "file", "RSS",
                "private", "--------------------------------------", "---------", "---------");
    for (int i = 0; i < top && i < static_cast<int>(sorted.size()); ++i)
        std::printf("| %-36s | %7.1f | %7.1f |\n", qPrintable(sorted[static_cast<size_t>(i)].first),
                    sorted[static_cast<size_t>(i)].second.rss, sorted[static_cast<size_t>(i)].second.priv);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.dirty > b.second.dirty; });
    std::printf("\nwhat it wrote itself (private dirty, MB):\n\n");
    for (int i = 0; i < top && i < static_cast<int>(sorted.size()); ++i)
        std::printf("  %-36s %7.2f\n", qPrintable(sorted[static_cast<size_t>(i)].first),
                    sorted[static_cast<size_t>(i)].second.dirty);
    for (const auto& [what, dirty] : anonDirty)
        std::printf("    of the anonymous: %-20s %7.2f\n", qPrintable(what), dirty);
    int qt5 = 0;
    for (const auto& [file, cost] : sorted)
        qt5 += file.contains(QLatin1String("Qt5")) ? 1 : 0;
    std::printf("\nQt 5 libraries mapped: %d; files mapped: %zu\n", qt5, sorted.size());
}

// The lab's peer calls the user; the client under test rings. Returns the
// registrar's INVITE-to-provisional-answer time; the peer hangs up after.
double measureAnswer(SipLab& lab, RegistrarLog& log, const std::function<bool()>& ringing)
{
    lab.clearEvents();
    log.mark();
    lab.command(QStringLiteral("dial"),
                QStringLiteral("sip:%1@%2").arg(QString::fromLatin1(SipLab::PhoneUser), lab.server()));
    const bool rang = waitFor(ringing, 10000);
    idle(300);
    const double ms = rang ? log.inviteAnsweredMs() : -1;
    lab.command(QStringLiteral("hangup"));
    lab.waitEvent(QStringLiteral("CALL_CLOSED"), 5000);
    return ms;
}

Figures measurePhoneWindow(SipLab& lab, RegistrarLog& log, int idleMs, bool showMappings)
{
    Figures f;
    // Key tones through the program's own player, as the program plays them.
    SoundPlayer tones;
    keytonesounds::addTo(tones);
    fake::PhoneWithWindow kit(
        lab.server(),
        [](Phone::Services& s, WindowServices&) {
            s.clientFactory = [] { return std::make_unique<LinphoneClient>(engineOptions()); };
        },
        [&tones](const QString& resource) { tones.play(resource); });
    kit.userLogsIn(QString::fromLatin1(SipLab::PhoneUser), QString::fromLatin1(kPassword));
    frmSoftphone& w = *kit.w;
    log.mark();
    QElapsedTimer t;
    t.start();
    w.startUp();
    if (!waitFor([&] { return kit.phone->status() == status::ReadyToCall; }, 15000))
        return f;
    f.readyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    idle(300);
    f.registerMs = log.registerMs();
    idle(2000);
    f.idleMem = memoryOf(getpid());
    if (showMappings)
        printMappings(getpid(), 14);
    f.cpuIdle = cpuPercent(getpid(), idleMs, "phone-idle");
    f.idleCalls = syscallsOf(getpid(), syscallWindowMs());
    measureKeyToSound(w, f, 8);

    log.mark();
    w.setNumber(QString::fromLatin1(SipLab::PeerUser));
    t.restart();
    w.button(QStringLiteral("Picture6"))->click();
    if (!waitFor([&] { return kit.phone->status() == status::Connected; }, 15000))
        return f;
    f.connectedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    waitFor([&] { return log.acksAfterMark() >= 2; }, 3000);
    f.inviteAckMs = log.inviteToAckMs();
    idle(2000);
    f.callMem = memoryOf(getpid());
    f.cpuCall = cpuPercent(getpid(), callWindowMs(), "phone-call");
    w.button(QStringLiteral("Picture8"))->click();
    waitFor([&] { return kit.phone->status() == status::Disconnected; }, 15000);
    idle(500);
    {
        // The same call heard on a headset: the phone leaves its echo canceller out.
        const HeadsetAsDefault headset;
        w.setNumber(QString::fromLatin1(SipLab::PeerUser));
        w.button(QStringLiteral("Picture6"))->click();
        if (waitFor([&] { return kit.phone->status() == status::Connected; }, 15000)) {
            idle(2000);
            f.cpuHeadsetCall = cpuPercent(getpid(), callWindowMs(), "phone-headset-call");
        }
        w.button(QStringLiteral("Picture8"))->click();
        waitFor([&] { return kit.phone->status() == status::Disconnected; }, 15000);
        idle(500);
    }
    f.answeredMs = measureAnswer(lab, log, [&] { return kit.phone->status() == status::Incoming; });
    waitFor([&] { return kit.phone->status() == status::Disconnected; }, 15000);
    idle(500);
    return f;
}

Figures measurePhone(SipLab& lab, RegistrarLog& log, int idleMs, bool showMappings)
{
    // The phone's own start first: in the first run its engine is the
    // process's first, as when the program starts.
    Figures f = measurePhoneWindow(lab, log, idleMs, showMappings);
    idle(500);
    measureEngineParts(lab, f);
    idle(500);
    return f;
}

// The lab's registrar over TLS and the call's audio in SRTP (SDES keys), for
// both clients: the registrar's TLS port for "localhost" and the lab's CA.
struct Secure {
    QString server;  // "localhost:port"
    QString caFile;
};

// Sends one ctrl_tcp command to baresip.
void baresipCommand(QTcpSocket& control, const QByteArray& command, const QByteArray& params)
{
    const QByteArray text = "{\"command\":\"" + command + "\",\"params\":\"" + params + "\",\"token\":\"t\"}";
    control.write(QByteArray::number(text.size()) + ':' + text + ',');
    control.flush();
}

// baresip doing the phone's work: registered, idle, a call out to the peer (and
// the same call heard on a headset), a call in. With `secure`: over TLS with
// SRTP, and only the registration and one call out.
Figures measureBaresip(SipLab& lab, RegistrarLog& log, int idleMs, const Secure* secure = nullptr)
{
    Figures f;
    QTemporaryDir dir;
    const quint16 sip = SipLab::freeUdpPort();
    const quint16 ctrl = SipLab::freeTcpPort();
    const QByteArray server = (secure ? secure->server : lab.server()).toUtf8();
    QFile config(dir.filePath(QStringLiteral("config")));
    config.open(QIODevice::WriteOnly);
    config.write("poll_method epoll\nsip_listen 127.0.0.1:" + QByteArray::number(sip) + "\nsip_transports "
                 + (secure ? "udp,tls\nsip_cafile " + secure->caFile.toUtf8() : QByteArray("udp"))
                 + "\naudio_player alsa,default\naudio_source alsa,default\n"
                   "audio_alert alsa,default\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule alsa.so\n"
                 + (secure ? "module srtp.so\n" : "")
                 + "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\nctrl_tcp_listen 127.0.0.1:"
                 + QByteArray::number(ctrl) + "\n");
    config.close();
    QFile accounts(dir.filePath(QStringLiteral("accounts")));
    accounts.open(QIODevice::WriteOnly);
    // Over TLS the registrar is reached at its address (baresip's own resolver
    // does not read /etc/hosts for "localhost"), the account keeps the name.
    const QByteArray outbound =
        secure ? ";outbound=\"sip:127.0.0.1:" + server.mid(server.lastIndexOf(':') + 1) + ";transport=tls\"" : "";
    accounts.write("<sip:" + QByteArray(SipLab::PhoneUser) + "@" + server + (secure ? ";transport=tls" : "")
                   + ">;auth_pass=" + QByteArray(kPassword) + outbound + ";regint=600;audio_codecs=PCMU,PCMA"
                   + (secure ? ";mediaenc=srtp-mand" : "") + "\n");
    accounts.close();
    QFile(dir.filePath(QStringLiteral("contacts"))).open(QIODevice::WriteOnly);

    QProcess baresip;
    baresip.setProcessChannelMode(QProcess::MergedChannels);
    log.mark();
    QElapsedTimer t;
    t.start();
    baresip.start(QStringLiteral("stdbuf"),
                  {QStringLiteral("-oL"), QStringLiteral("baresip"), QStringLiteral("-f"), dir.path()});
    QByteArray out;
    QObject::connect(&baresip, &QProcess::readyRead, [&] { out += baresip.readAll(); });
    const auto stop = [&baresip] {
        baresip.terminate();
        baresip.waitForFinished(1500);
        baresip.terminate();
        if (!baresip.waitForFinished(1500))
            baresip.kill();
        idle(500);
    };
    if (!waitFor([&] { return out.contains("200 OK"); }, 15000)) {
        std::fprintf(stderr, "baresip did not register:\n%s\n", out.right(2000).constData());
        stop();
        return f;
    }
    f.readyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    idle(300);
    f.registerMs = log.registerMs();
    // stdbuf runs baresip in its own place: the process is the one we started.
    const pid_t pid = static_cast<pid_t>(baresip.processId());
    idle(2000);
    f.idleMem = memoryOf(pid);
    if (!secure) {
        f.cpuIdle = cpuPercent(pid, idleMs, "baresip-idle");
        f.idleCalls = syscallsOf(pid, syscallWindowMs());
    }

    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, ctrl);
    control.waitForConnected(3000);
    QByteArray events;
    QObject::connect(&control, &QTcpSocket::readyRead, [&] { events += control.readAll(); });
    const QByteArray peer = "sip:" + QByteArray(SipLab::PeerUser) + "@" + server;
    log.mark();
    t.restart();
    baresipCommand(control, "dial", peer);
    if (!waitFor([&] { return events.contains("CALL_ESTABLISHED"); }, 15000)) {
        stop();
        return f;
    }
    f.connectedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    waitFor([&] { return log.acksAfterMark() >= 2; }, 3000);
    f.inviteAckMs = log.inviteToAckMs();
    idle(2000);
    f.callMem = memoryOf(pid);
    f.cpuCall = cpuPercent(pid, callWindowMs(), secure ? "baresip-srtp-call" : "baresip-call");
    baresipCommand(control, "hangup", "");
    idle(500);
    if (!secure) {
        const HeadsetAsDefault headset;
        events.clear();
        baresipCommand(control, "dial", peer);
        if (waitFor([&] { return events.contains("CALL_ESTABLISHED"); }, 15000)) {
            idle(2000);
            f.cpuHeadsetCall = cpuPercent(pid, callWindowMs(), "baresip-headset-call");
        }
        baresipCommand(control, "hangup", "");
        idle(500);
        events.clear();
        f.answeredMs = measureAnswer(lab, log, [&] { return events.contains("CALL_INCOMING"); });
        idle(500);
    }
    stop();
    return f;
}

// The phone over TLS with SRTP: registration, and one call out with its CPU.
Figures measurePhoneSecure(RegistrarLog& log, const Secure& secure)
{
    Figures f;
    fake::PhoneWithWindow kit(secure.server, [&secure](Phone::Services& s, WindowServices&) {
        s.clientFactory = [&secure] {
            LinphoneClient::Options o = engineOptions();
            o.transport = LinphoneClient::Options::Transport::Tls;
            o.mediaEncryption = LinphoneClient::Options::MediaEncryption::Srtp;
            o.caFile = secure.caFile;
            return std::make_unique<LinphoneClient>(o);
        };
    });
    kit.userLogsIn(QString::fromLatin1(SipLab::PhoneUser), QString::fromLatin1(kPassword));
    frmSoftphone& w = *kit.w;
    log.mark();
    QElapsedTimer t;
    t.start();
    w.startUp();
    if (!waitFor([&] { return kit.phone->status() == status::ReadyToCall; }, 15000))
        return f;
    f.readyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    idle(300);
    f.registerMs = log.registerMs();
    idle(1000);
    f.idleMem = memoryOf(getpid());
    log.mark();
    w.setNumber(QString::fromLatin1(SipLab::PeerUser));
    t.restart();
    w.button(QStringLiteral("Picture6"))->click();
    if (waitFor([&] { return kit.phone->status() == status::Connected; }, 15000)) {
        f.connectedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        waitFor([&] { return log.acksAfterMark() >= 2; }, 3000);
        f.inviteAckMs = log.inviteToAckMs();
        idle(2000);
        f.callMem = memoryOf(getpid());
        f.cpuCall = cpuPercent(getpid(), callWindowMs(), "phone-srtp-call");
    }
    w.button(QStringLiteral("Picture8"))->click();
    waitFor([&] { return kit.phone->status() == status::Disconnected; }, 15000);
    idle(500);
    return f;
}

struct Spread {
    double median = -1, low = -1, high = -1;
};

Spread spreadOf(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

QString cell(const Spread& s, int decimals)
{
    if (s.median < 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2–%3)")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.low, 0, 'f', decimals)
        .arg(s.high, 0, 'f', decimals);
}

int soak(SipLab& lab, int calls)
{
    LinphoneClient* engine = nullptr;
    fake::PhoneWithWindow kit(lab.server(), [&engine](Phone::Services& s, WindowServices&) {
        s.clientFactory = [&engine] {
            auto client = std::make_unique<LinphoneClient>(engineOptions());
            engine = client.get();
            return client;
        };
    });
    kit.userLogsIn(QString::fromLatin1(SipLab::PhoneUser), QString::fromLatin1(kPassword));
    frmSoftphone* w = kit.w.get();
    w->startUp();
    if (!waitFor([&] { return kit.phone->status() == status::ReadyToCall; }, 15000)) {
        std::fprintf(stderr, "soak: not registered\n");
        return 1;
    }
    const pid_t self = getpid();
    const auto fds = [] { return countEntries(QStringLiteral("/proc/self/fd")); };
    const int fdsBefore = fds();
    const int threadsBefore = threadsOf(self);
    const QStringList descriptorsBefore = openDescriptors();
    const QStringList threadsNamedBefore = threadNames();
    const int warmUp = std::min(10, calls / 2);
    Memory warm;
    double warmHeap = 0;
    QElapsedTimer t;
    t.start();
    int failed = 0;
    for (int i = 0; i < calls; ++i) {
        w->setNumber(QString::fromLatin1(SipLab::PeerUser));
        w->button(QStringLiteral("Picture6"))->click();
        const bool up = waitFor([&] { return kit.phone->status() == status::Connected; }, 15000);
        failed += up ? 0 : 1;
        w->button(QStringLiteral("Picture8"))->click();
        waitFor(
            [&] {
                return kit.phone->status() == status::Disconnected
                    && w->button(QStringLiteral("Picture6"))->isEnabled();
            },
            15000);
        idle(30);
        // The lab's record of the peer's events and the fake tone player's of the
        // tones are the benchmark's own, not the phone's: kept, they would count.
        lab.forgetEvents();
        kit.tones.played.clear();
        if (i + 1 == warmUp) {
            warm = memoryOf(self);
            warmHeap = heapInUse();
        }
        if ((i + 1) % 100 == 0)
            std::fprintf(stderr, "soak: %d calls, RSS %.1f MB, heap in use %.2f MB\n", i + 1, memoryOf(self).rss,
                         heapInUse());
    }
    idle(40000);  // let the last call's transactions end: the SIP timers run up to 32 s
    const Memory end = memoryOf(self);
    const int fdsEnd = fds();
    const int threadsEnd = threadsOf(self);
    const double endHeap = heapInUse();
    std::printf("soak: %d calls in %.0f s, %d failed\n", calls, static_cast<double>(t.elapsed()) / 1000.0, failed);
    std::printf("| %-40s | %12s |\n|%s|%s|\n", "figure", "value", "------------------------------------------",
                "--------------");
    std::printf("| %-40s | %9.1f MB |\n", "RSS after warm-up calls", warm.rss);
    std::printf("| %-40s | %9.1f MB |\n", "RSS at the end", end.rss);
    std::printf("| %-40s | %9.1f MB |\n", "anonymous memory growth after warm-up", end.anon - warm.anon);
    std::printf("| %-40s | %9.1f kB |\n", "RSS growth per call after warm-up",
                1024.0 * (end.rss - warm.rss) / std::max(1, calls - warmUp));
    std::printf("| %-40s | %9.2f MB |\n", "heap in use after warm-up", warmHeap);
    std::printf("| %-40s | %9.2f MB |\n", "heap in use at the end", endHeap);
    std::printf("| %-40s | %9.2f kB |\n", "heap growth per call after warm-up",
                1024.0 * (endHeap - warmHeap) / std::max(1, calls - warmUp));
    if (engine && engine->core()) {
        std::printf("| %-40s | %12zu |\n", "call logs the engine keeps", engine->core()->getCallLogs().size());
        std::printf("| %-40s | %12d |\n", "calls the engine still holds", engine->core()->getCallsNb());
    }
    std::printf("| %-40s | %5d -> %-4d |\n", "open file descriptors (registered, end)", fdsBefore, fdsEnd);
    std::printf("| %-40s | %5d -> %-4d |\n", "threads (registered, end)", threadsBefore, threadsEnd);
    for (const QString& d : added(descriptorsBefore, openDescriptors()))
        std::printf("descriptor opened and still open: %s\n", qPrintable(d));
    for (const QString& name : added(threadsNamedBefore, threadNames()))
        std::printf("thread started and still running: %s\n", qPrintable(name));
    // For a heap profiler: what is still held at the end shows as never freed.
    if (qEnvironmentVariableIntValue("BENCH_SOAK_NO_TEARDOWN")) {
        std::fflush(stdout);
        std::_Exit(failed ? 1 : 0);
    }
    kit.w.reset();
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    LinphoneClient::prepare();  // as the program does before its login dialog
    SipLab::Options options;
    options.phonePassword = QString::fromLatin1(kPassword);
    SipLab lab(options);
    if (!lab.start()) {
        std::fprintf(stderr, "lab: %s\n", qPrintable(lab.error()));
        return 1;
    }
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--soak"))
        return soak(lab, args.at(2).toInt());

    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    const int idleMs =
        1000 * (qEnvironmentVariableIsSet("BENCH_IDLE_S") ? qEnvironmentVariableIntValue("BENCH_IDLE_S") : 60);
    RegistrarLog log(lab.folder() + QStringLiteral("/kamailio.log"));
    // The same work over TLS with SRTP, in a lab of its own (BENCH_TLS=0: none).
    const bool secureToo = !qEnvironmentVariableIsSet("BENCH_TLS") || qEnvironmentVariableIntValue("BENCH_TLS") != 0;
    std::unique_ptr<SipLab> tlsLab;
    std::unique_ptr<RegistrarLog> tlsLog;
    Secure secure;
    if (secureToo) {
        SipLab::Options o = options;
        o.tls = true;
        o.peerMediaEncryption = QStringLiteral("srtp-mand");
        o.rtpPorts = QStringLiteral("40100-40199");
        tlsLab = std::make_unique<SipLab>(o);
        if (!tlsLab->start()) {
            std::fprintf(stderr, "TLS lab: %s\n", qPrintable(tlsLab->error()));
            return 1;
        }
        tlsLog = std::make_unique<RegistrarLog>(tlsLab->folder() + QStringLiteral("/kamailio.log"));
        secure = {tlsLab->tlsServer(SipLab::TlsServer::Trusted), tlsLab->caFile()};
    }
    std::vector<Figures> phone, peer, phoneTls, peerTls;
    for (int i = 0; i < runs; ++i) {
        std::fprintf(stderr, "run %d of %d\n", i + 1, runs);
        phone.push_back(measurePhone(lab, log, idleMs, i == 0));
        peer.push_back(measureBaresip(lab, log, idleMs));
        for (const Figures* f : {&phone.back(), &peer.back()})
            std::fprintf(
                stderr,
                "  %s: register %.1f, invite-ack %.1f, ready %.1f, connected %.1f, answered %.1f, key %.1f/%.1f ms;"
                " registered: RSS %.1f MB, private dirty %.1f MB\n",
                f == &phone.back() ? "phone" : "baresip", f->registerMs, f->inviteAckMs, f->readyMs, f->connectedMs,
                f->answeredMs, f->keyFirstMs, f->keyMs, f->idleMem.rss, f->idleMem.dirty);
        if (secureToo) {
            phoneTls.push_back(measurePhoneSecure(*tlsLog, secure));
            peerTls.push_back(measureBaresip(*tlsLab, *tlsLog, idleMs, &secure));
            for (const Figures* f : {&phoneTls.back(), &peerTls.back()})
                std::fprintf(stderr, "  %s over TLS: register %.1f, invite-ack %.1f, SRTP call CPU %.2f %%\n",
                             f == &phoneTls.back() ? "phone" : "baresip", f->registerMs, f->inviteAckMs, f->cpuCall);
        }
    }

    struct Row {
        const char* name;
        std::function<double(const Figures&)> get;
        int decimals;
        const char* csv;
    };
    const std::vector<Row> rows = {
        {"REGISTER to 200 at the registrar (ms)", [](const Figures& f) { return f.registerMs; }, 1, "register_ms"},
        {"INVITE to ACK at the registrar (ms)", [](const Figures& f) { return f.inviteAckMs; }, 1, "invite_ack_ms"},
        {"start to registered, own view (ms)", [](const Figures& f) { return f.readyMs; }, 1, "ready_ms"},
        {"  of which engine creation (ms)", [](const Figures& f) { return f.engineMs; }, 1, "engine_ms"},
        {"  of which first registration (ms)", [](const Figures& f) { return f.firstRegisterMs; }, 1,
         "first_register_ms"},
        {"incoming INVITE to 100/180 at the registrar (ms)", [](const Figures& f) { return f.answeredMs; }, 1,
         "answered_ms"},
        {"call to connected, own view (ms)", [](const Figures& f) { return f.connectedMs; }, 1, "connected_ms"},
        {"key press to sound, first press (ms)", [](const Figures& f) { return f.keyFirstMs; }, 1, "key_first_ms"},
        {"key press to sound, later presses (ms)", [](const Figures& f) { return f.keyMs; }, 1, "key_ms"},
        {"CPU idle, registered (% of a core)", [](const Figures& f) { return f.cpuIdle; }, 2, "cpu_idle"},
        {"sockets opened, idle (per 20 s)", [](const Figures& f) { return f.idleCalls.sockets; }, 1, "idle_sockets"},
        {"connects, idle (per 20 s)", [](const Figures& f) { return f.idleCalls.connects; }, 1, "idle_connects"},
        {"waits (poll, epoll), idle (per 20 s)", [](const Figures& f) { return f.idleCalls.waits; }, 0, "idle_waits"},
        {"CPU in a call (% of a core)", [](const Figures& f) { return f.cpuCall; }, 2, "cpu_call"},
        {"CPU in a call on a headset (% of a core)", [](const Figures& f) { return f.cpuHeadsetCall; }, 2,
         "cpu_headset_call"},
        {"RSS registered (MB)", [](const Figures& f) { return f.idleMem.rss; }, 1, "rss_idle"},
        {"PSS registered (MB)", [](const Figures& f) { return f.idleMem.pss; }, 1, "pss_idle"},
        {"private registered (MB)", [](const Figures& f) { return f.idleMem.priv; }, 1, "private_idle"},
        {"  of which dirty (MB)", [](const Figures& f) { return f.idleMem.dirty; }, 1, "private_dirty_idle"},
        {"RSS in a call (MB)", [](const Figures& f) { return f.callMem.rss; }, 1, "rss_call"},
    };
    std::printf("\n%d runs, idle windows of %d s, call windows of %d s; median (lowest–highest)\n\n", runs,
                idleMs / 1000, callWindowMs() / 1000);
    std::printf("| %-48s | %-24s | %-24s |\n", "figure", "softphone", "baresip");
    std::printf(
        "|--------------------------------------------------|--------------------------|--------------------------|\n");
    QStringList header{QStringLiteral("date"), QStringLiteral("commit"), QStringLiteral("runs")};
    QStringList values{QDateTime::currentDateTimeUtc().toString(Qt::ISODate), qEnvironmentVariable("BENCH_COMMIT"),
                       QString::number(runs)};
    for (const Row& r : rows) {
        std::vector<double> a, b;
        for (const Figures& f : phone)
            a.push_back(r.get(f));
        for (const Figures& f : peer)
            b.push_back(r.get(f));
        const Spread sa = spreadOf(a), sb = spreadOf(b);
        std::printf("| %-48s | %-24s | %-24s |\n", r.name, qPrintable(cell(sa, r.decimals)),
                    qPrintable(cell(sb, r.decimals)));
        header << QStringLiteral("phone_") + QLatin1String(r.csv) << QStringLiteral("baresip_") + QLatin1String(r.csv);
        values << QString::number(sa.median, 'f', 2) << QString::number(sb.median, 'f', 2);
    }
    std::printf("\nbaresip has no engine of its own to create: its rows of the start-up breakdown stay empty.\n");

    if (secureToo) {
        // Over TLS with SRTP: the same columns in the CSV, "tls_" before them.
        const std::vector<Row> secureRows = {
            {"TLS: REGISTER to 200 at the registrar (ms)", [](const Figures& f) { return f.registerMs; }, 1,
             "tls_register_ms"},
            {"TLS: INVITE to ACK at the registrar (ms)", [](const Figures& f) { return f.inviteAckMs; }, 1,
             "tls_invite_ack_ms"},
            {"TLS: start to registered, own view (ms)", [](const Figures& f) { return f.readyMs; }, 1, "tls_ready_ms"},
            {"SRTP: CPU in a call (% of a core)", [](const Figures& f) { return f.cpuCall; }, 2, "srtp_cpu_call"},
            {"TLS: RSS registered (MB)", [](const Figures& f) { return f.idleMem.rss; }, 1, "tls_rss_idle"},
        };
        std::printf("\nOver TLS (registrar's certificate checked) with SRTP (SDES, mandatory), same runs:\n\n");
        std::printf("| %-48s | %-24s | %-24s |\n", "figure", "softphone", "baresip");
        std::printf("|--------------------------------------------------|--------------------------|----------------"
                    "----------|\n");
        for (const Row& r : secureRows) {
            std::vector<double> a, b;
            for (const Figures& f : phoneTls)
                a.push_back(r.get(f));
            for (const Figures& f : peerTls)
                b.push_back(r.get(f));
            const Spread sa = spreadOf(a), sb = spreadOf(b);
            std::printf("| %-48s | %-24s | %-24s |\n", r.name, qPrintable(cell(sa, r.decimals)),
                        qPrintable(cell(sb, r.decimals)));
            header << QStringLiteral("phone_") + QLatin1String(r.csv)
                   << QStringLiteral("baresip_") + QLatin1String(r.csv);
            values << QString::number(sa.median, 'f', 2) << QString::number(sb.median, 'f', 2);
        }
    }
    appendResultLine(header, values);
    return 0;
}
