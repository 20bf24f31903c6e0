// Start-up, call set-up, memory and CPU of the phone on its real engine, beside
// baresip doing the same work in the same run, on 127.0.0.1 against the lab's
// kamailio and auto-answering baresip peer. Not a test: it prints figures.
// Run it under tests/integration/with-pulse.sh (bench/run.sh does).
#include "CallStatus.h"
#include "PhoneKit.h"
#include "ImageButton.h"
#include "LinphoneClient.h"
#include "RecentCallFile.h"
#include "SipLab.h"
#include "frmSoftphone.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// Both clients register as the same user, one after the other.
const char* const kPassword = "bench-pass";

void pump(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer until(ms);
    while (!done()) {
        if (until.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Resident memory in MB and CPU seconds (user + system) of a process.
double rssMb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double cpuSeconds(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;  // utime, stime
}

// CPU share of a process over a window, in percent of one core.
double cpuPercent(pid_t pid, int windowMs)
{
    const double before = cpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    pump(windowMs);
    return 100.0 * (cpuSeconds(pid) - before) / (t.elapsed() / 1000.0);
}

struct Figures {
    double registerMs = -1;
    double callMs = -1;
    double rssIdle = -1;
    double rssCall = -1;
    double cpuIdle = -1;
    double cpuCall = -1;
};

Figures measurePhone(SipLab& lab, int iterateMs)
{
    Figures f;
    fake::PhoneWithWindow kit(lab.server(), [iterateMs](Phone::Services& s, WindowServices&) {
        s.clientFactory = [iterateMs] {
            LinphoneClient::Options o;
            o.iterateMs = iterateMs;
            return std::make_unique<LinphoneClient>(o);
        };
    });
    kit.userLogsIn(QString::fromLatin1(SipLab::PhoneUser), QString::fromLatin1(kPassword));
    frmSoftphone& w = *kit.w;
    QElapsedTimer t;
    t.start();
    w.startUp();
    if (!waitFor([&] { return kit.phone->status() == status::ReadyToCall; }, 15000))
        return f;
    f.registerMs = t.nsecsElapsed() / 1e6;
    pump(2000);
    f.rssIdle = rssMb(getpid());
    f.cpuIdle = cpuPercent(getpid(), 5000);

    w.setNumber(QString::fromLatin1(SipLab::PeerUser));
    t.restart();
    w.button(QStringLiteral("Picture6"))->click();
    if (!waitFor([&] { return kit.phone->status() == status::Connected; }, 15000))
        return f;
    f.callMs = t.nsecsElapsed() / 1e6;
    pump(2000);
    f.rssCall = rssMb(getpid());
    f.cpuCall = cpuPercent(getpid(), 5000);
    w.button(QStringLiteral("Picture8"))->click();
    waitFor([&] { return kit.phone->status() == status::Disconnected; }, 15000);
    pump(500);
    return f;
}

Figures measureBaresip(SipLab& lab)
{
    Figures f;
    QTemporaryDir dir;
    const quint16 sip = SipLab::freeUdpPort();
    const quint16 ctrl = SipLab::freeTcpPort();
    QFile config(dir.filePath(QStringLiteral("config")));
    config.open(QIODevice::WriteOnly);
    config.write("poll_method epoll\nsip_listen 127.0.0.1:" + QByteArray::number(sip)
                 + "\nsip_transports udp\naudio_player alsa,default\naudio_source alsa,default\n"
                   "audio_alert alsa,default\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule alsa.so\n"
                   "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\nctrl_tcp_listen 127.0.0.1:"
                 + QByteArray::number(ctrl) + "\n");
    config.close();
    QFile accounts(dir.filePath(QStringLiteral("accounts")));
    accounts.open(QIODevice::WriteOnly);
    accounts.write("<sip:" + QByteArray(SipLab::PhoneUser) + "@" + lab.server().toUtf8() + ">;auth_pass="
                   + QByteArray(kPassword) + ";regint=600;audio_codecs=PCMU,PCMA\n");
    accounts.close();
    QFile(dir.filePath(QStringLiteral("contacts"))).open(QIODevice::WriteOnly);

    QProcess baresip;
    baresip.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    baresip.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("baresip"), QStringLiteral("-f"),
                                              dir.path()});
    QByteArray log;
    const auto read = [&] { log += baresip.readAll(); };
    QObject::connect(&baresip, &QProcess::readyRead, read);
    if (!waitFor([&] { return log.contains("200 OK"); }, 15000))
        return f;
    f.registerMs = t.nsecsElapsed() / 1e6;
    const pid_t pid = static_cast<pid_t>(baresip.processId());
    pump(2000);
    f.rssIdle = rssMb(pid);
    f.cpuIdle = cpuPercent(pid, 5000);

    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, ctrl);
    control.waitForConnected(3000);
    const QByteArray dial = "{\"command\":\"dial\",\"params\":\"sip:" + QByteArray(SipLab::PeerUser) + "@"
        + lab.server().toUtf8() + "\",\"token\":\"b\"}";
    t.restart();
    control.write(QByteArray::number(dial.size()) + ':' + dial + ',');
    control.flush();
    QByteArray events;
    QObject::connect(&control, &QTcpSocket::readyRead, [&] { events += control.readAll(); });
    if (!waitFor([&] { return events.contains("CALL_ESTABLISHED"); }, 15000))
        return f;
    f.callMs = t.nsecsElapsed() / 1e6;
    pump(2000);
    f.rssCall = rssMb(pid);
    f.cpuCall = cpuPercent(pid, 5000);
    const QByteArray hangup = "{\"command\":\"hangup\",\"params\":\"\",\"token\":\"h\"}";
    control.write(QByteArray::number(hangup.size()) + ':' + hangup + ',');
    control.flush();
    pump(500);
    baresip.terminate();
    baresip.waitForFinished(1500);
    baresip.terminate();
    if (!baresip.waitForFinished(1500))
        baresip.kill();
    return f;
}

void row(const char* what, double phone, double baresip, const char* unit)
{
    std::printf("| %-32s | %10.1f %-3s | %10.1f %-3s |\n", what, phone, unit, baresip, unit);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int iterateMs = qEnvironmentVariableIsSet("BENCH_ITERATE_MS") ? qEnvironmentVariableIntValue("BENCH_ITERATE_MS") : 20;
    SipLab::Options options;
    options.phonePassword = QString::fromLatin1(kPassword);
    SipLab lab(options);
    if (!lab.start()) {
        std::fprintf(stderr, "lab: %s\n", qPrintable(lab.error()));
        return 1;
    }
    const Figures phone = measurePhone(lab, iterateMs);
    const Figures peer = measureBaresip(lab);
    std::printf("engine timer: %d ms\n\n", iterateMs);
    std::printf("| %-32s | %14s | %14s |\n", "measure", "softphone", "baresip");
    std::printf("|%s|%s|%s|\n", "----------------------------------", "----------------", "----------------");
    row("start to registered", phone.registerMs, peer.registerMs, "ms");
    row("call button to connected", phone.callMs, peer.callMs, "ms");
    row("resident memory, idle", phone.rssIdle, peer.rssIdle, "MB");
    row("resident memory, in a call", phone.rssCall, peer.rssCall, "MB");
    row("CPU, idle (5 s)", phone.cpuIdle, peer.cpuIdle, "%");
    row("CPU, in a call (5 s)", phone.cpuCall, peer.cpuCall, "%");
    return 0;
}
