// The phone's rules on the real engine, in a home behind a router, against a
// provider: what a person at home meets. Each row builds the lab afresh
// (namespaces, router, registrar, peer), logs the phone in and does one thing to
// the network.
#include "lab/net/LabPhone.h"
#include "lab/net/NetLab.h"
#include "lab/net/Netns.h"
#include "tests/support/TestSinkRecorder.h"
#include "tests/support/ToneShare.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace {

const QString Ready = QStringLiteral("status Ready To Call ...");
const QString Incoming = QStringLiteral("status Incoming");
const QString Connected = QStringLiteral("status Connected");
const QString Disconnected = QStringLiteral("status Disconnected");
const QString NotRegistered = QStringLiteral("status Not Registered");

void pause(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

enum class Scenario {
    AddressChange,
    LinkDownUp,
    Outage,
    CallSoonAfterRegistering,
    CallInKeepAliveGap,
    Media,
    AnsweredIncoming,
    StunDropped,
    BadLine,
    RegistrarLoss,
    Ipv6Only,
    DualStackIncoming,
    RelayGiven,
    SymmetricRelay,
    HeldIncoming,
    IdleIncoming,
    ServerRestart,
    Resume
};

// One row's lab and phone, torn down in reverse order whatever happens.
struct Home {
    std::unique_ptr<NetLab> lab;
    LabPhone phone;
    QElapsedTimer clock;
};

QString peerUri(const NetLab& lab)
{
    return QStringLiteral("sip:%1@%2").arg(QLatin1String(NetLab::PhoneUser), lab.providerHost());
}

// The peer calls the phone; true when it rang within timeoutMs. The call is then
// ended either way, and the lab is quiet again before the next step.
bool peerCallRings(Home& home, int timeoutMs)
{
    const int from = home.phone.lineCount();
    home.lab->peer().clearEvents();
    home.lab->peer().command(QStringLiteral("dial"), peerUri(*home.lab));
    const bool rang = home.phone.waitLine(Incoming, timeoutMs, from) >= 0;
    home.lab->peer().command(QStringLiteral("hangup"));
    home.lab->peer().waitEvent(QStringLiteral("CALL_CLOSED"), 5000);
    if (rang)
        home.phone.waitLine(Disconnected, 5000, from);
    return rang;
}

// How many calls the row "call between keep-alives" places, each just before a
// keep-alive is due: SOFTPHONE_NET_GAP_CALLS, 2 unless told (a run by hand
// takes 10; each call waits for two keep-alives, some 40 s: give such a run
// QTEST_FUNCTION_TIMEOUT=900000).
int gapCalls()
{
    const int told = qEnvironmentVariableIntValue("SOFTPHONE_NET_GAP_CALLS");
    return told > 0 ? std::min(told, 50) : 2;
}

// The phone's datagrams towards the registrar as the router counts them (or,
// over TLS, its segments that carry data): waits
// for two in a row that come at least 5 s apart with nothing between them (the
// keep-alive's pace once idle). Sets the second one's time and the pace; false
// when the phone sent nothing of the kind within timeoutMs.
bool nextKeepAlive(NetLab& lab, LabPhone& phone, int timeoutMs, qint64* at, qint64* period,
                   const QString& counter = QStringLiteral("sip_out"))
{
    qint64 last = lab.counter(lab.routerNs(), counter);
    qint64 previous = -1;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pause(100);
        const qint64 now = lab.counter(lab.routerNs(), counter);
        if (now == last || now < 0)
            continue;
        const qint64 when = phone.now();
        const bool one = now == last + 1;
        last = now;
        if (one && previous >= 0 && when - previous >= 5000) {
            *at = when;
            *period = when - previous;
            return true;
        }
        previous = one ? when : -1;
    }
    return false;
}

// A call between the phone and the peer, connected: what went each way in 3 s
// and what the phone's speaker gave out. Empty, or what went wrong.
QString checkMedia(Home& home, bool relayed = false)
{
    NetLab& lab = *home.lab;
    TestSinkRecorder speaker(20);
    if (!speaker.started())
        return QStringLiteral("parec (pulseaudio-utils) did not start");
    pause(3000);
    double rms = 0;
    const double tone = toneShare(speaker.last(1500), NetLab::PeerToneHz, TestSinkRecorder::Rate, &rms);
    const qint64 atPeer = lab.counter(lab.providerNs(), QStringLiteral("rtp_in"));
    const qint64 fromPeer = lab.counter(lab.providerNs(), QStringLiteral("rtp_out"));
    // Through the relay the peer's media comes from the TURN server's port.
    const qint64 atPhone = lab.counter(lab.phoneNs(), relayed ? QStringLiteral("relay_in") : QStringLiteral("rtp_in"));
    qInfo("3 s connected: %lld RTP packets reached the peer, the peer sent %lld, %lld reached the phone", atPeer,
          fromPeer, atPhone);
    qInfo("the phone's speaker: level %.0f, %.0f %% of it the peer's %d Hz tone", rms, tone * 100, NetLab::PeerToneHz);
    if (atPeer <= 50)
        return QStringLiteral("the phone's voice did not reach the peer");
    if (fromPeer <= 50)
        return QStringLiteral("the peer sent no voice");
    // Behind NAT the address offered is the router's, as the STUN server saw it.
    if (atPhone <= 50)
        return QStringLiteral("the peer's voice did not reach the phone");
    // And the phone plays it: the peer's tone is what its speaker gives out.
    if (!(rms > 300 && tone > 0.6))
        return QStringLiteral("the peer's tone does not come out of the phone's speaker");
    return QString();
}

// The phone calls the peer, which answers: empty, or what went wrong.
QString outgoingCall(Home& home)
{
    const int from = home.phone.lineCount();
    home.phone.send(QStringLiteral("call %1").arg(QLatin1String(NetLab::PeerUser)));
    if (home.phone.waitLine(Connected, 10000, from) < 0)
        return QStringLiteral("the call did not connect:\n") + home.phone.transcript();
    const QString media = checkMedia(home);
    home.phone.send(QStringLiteral("hangup"));
    if (home.phone.waitLine(Disconnected, 5000, from) < 0)
        return QStringLiteral("the call did not end:\n") + home.phone.transcript();
    return media;
}

// The peer calls the phone and the person answers: empty, or what went wrong.
// Relayed: the peer's media goes through the TURN server once ICE has found
// that way (its checks take a second or two); measured once it flows.
QString incomingCall(Home& home, bool relayed = false)
{
    const int from = home.phone.lineCount();
    home.lab->peer().clearEvents();
    home.lab->peer().command(QStringLiteral("dial"), peerUri(*home.lab));
    if (home.phone.waitLine(Incoming, 10000, from) < 0)
        return QStringLiteral("the call did not ring:\n") + home.phone.transcript();
    home.phone.send(QStringLiteral("answer"));
    if (home.phone.waitLine(Connected, 10000, from) < 0)
        return QStringLiteral("the call did not connect:\n") + home.phone.transcript();
    if (relayed) {
        QDeadlineTimer settled(10000);
        while (home.lab->counter(home.lab->providerNs(), QStringLiteral("relay_in")) <= 50 && !settled.hasExpired())
            pause(100);
        home.lab->resetCounters();
    }
    const QString media = checkMedia(home, relayed);
    home.phone.send(QStringLiteral("hangup"));
    if (home.phone.waitLine(Disconnected, 5000, from) < 0)
        return QStringLiteral("the call did not end:\n") + home.phone.transcript();
    home.lab->peer().waitEvent(QStringLiteral("CALL_CLOSED"), 5000);
    return media;
}

// From "call" to the INVITE leaving the home, as the router counts it, for each
// of `calls` calls to the peer; the middle one. -1 when an INVITE did not leave.
qint64 dialToInvite(NetLab& lab, LabPhone& phone, int calls)
{
    QList<qint64> times;
    for (int i = 0; i < calls; ++i) {
        const int from = phone.lineCount();
        const qint64 before = lab.counter(lab.routerNs(), QStringLiteral("invite_out"));
        const qint64 dialled = phone.now();
        phone.send(QStringLiteral("call %1").arg(QLatin1String(NetLab::PeerUser)));
        qint64 left = -1;
        QDeadlineTimer deadline(10000);
        while (left < 0 && !deadline.hasExpired()) {
            if (lab.counter(lab.routerNs(), QStringLiteral("invite_out")) > before)
                left = phone.now() - dialled;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (left < 0)
            return -1;
        times.append(left);
        phone.waitLine(Connected, 10000, from);
        phone.send(QStringLiteral("hangup"));
        phone.waitLine(Disconnected, 5000, from);
        pause(500);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

}  // namespace

class tst_Network : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void network_data();
    void network();
    void stunSeesTheRouter();

private:
    // Builds the lab and logs the phone in: empty, or what went wrong; skip is set
    // when the machine cannot make namespaces at all.
    static QString makeHome(Home& home, const NetLab::Options& options, bool* skip, bool stun = true,
                            const QStringList& extra = {});
};

void tst_Network::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the network lab needs root: network namespaces, veth links and nftables");
    QString why;
    if (!netns::run(QStringLiteral("nft"), {QStringLiteral("--version")}, &why))
        QSKIP(qPrintable(QStringLiteral("the network lab needs nft (Debian nftables): ") + why));
    if (!netns::run(QStringLiteral("ip"), {QStringLiteral("-V")}, &why))
        QSKIP(qPrintable(QStringLiteral("the network lab needs ip (Debian iproute2): ") + why));
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("no PulseAudio: run under tests/integration/with-pulse.sh");
}

QString tst_Network::makeHome(Home& home, const NetLab::Options& options, bool* skip, bool stun,
                              const QStringList& extra)
{
    home.clock.start();
    home.lab = std::make_unique<NetLab>(options);
    if (!home.lab->start()) {
        *skip = home.lab->namespacesFailed();
        return (*skip ? QStringLiteral("network namespaces cannot be made here: ") : QString()) + home.lab->error();
    }
    // Over TLS the phone knows the registrar by its certificate's name and
    // trusts the lab's CA, as a person would set it up for a provider's own.
    const QStringList tls = options.tls ? QStringList{QStringLiteral("--transport"), QStringLiteral("tls"),
                                                      QStringLiteral("--ca-file"), home.lab->caFile()}
                                        : QStringList{};
    if (!home.phone.start(QStringLiteral(NETLAB_PHONE), home.lab->phoneNs(),
                          options.tls ? home.lab->tlsServer() : home.lab->server(), QLatin1String(NetLab::PhoneUser),
                          QLatin1String(NetLab::PhonePassword), home.lab->folder() + QStringLiteral("/phone.log"),
                          QStringList{QStringLiteral("--stun"), stun ? home.lab->stunServer() : QString()} + tls
                              + extra))
        return home.phone.error();
    if (home.phone.waitLine(Ready, 15000) < 0)
        return QStringLiteral("the phone did not register:\n") + home.phone.transcript();
    qInfo("lab up and the phone registered after %lld ms", home.clock.elapsed());
    return QString();
}

void tst_Network::network_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<bool>("nat");
    QTest::addColumn<int>("routerTimeout");  // the router's mapping lifetime (UDP; TCP over TLS); 0: the kernel's
    QTest::addColumn<int>("expires");        // the registrar's longest registration
    QTest::addColumn<int>("outage");         // seconds the registrar is out of reach (outage rows)
    QTest::addColumn<bool>("tls");           // SIP over TLS to the registrar's name, SRTP in calls

    QTest::newRow("address change (DHCP renewal)") << Scenario::AddressChange << true << 0 << 3600 << 0 << false;
    QTest::newRow("link down, then up") << Scenario::LinkDownUp << true << 0 << 3600 << 0 << false;
    QTest::newRow("outage outlasting a short registration") << Scenario::Outage << true << 0 << 10 << 12 << false;
    // Long enough for the renewal's request to time out and be tried again.
    QTest::newRow("outage 60 s") << Scenario::Outage << true << 0 << 10 << 60 << false;
    QTest::newRow("outage 100 s") << Scenario::Outage << true << 0 << 10 << 100 << false;
    QTest::newRow("20 s router, call while the mapping lives")
        << Scenario::CallSoonAfterRegistering << true << 20 << 3600 << 0 << false;
    QTest::newRow("20 s router, call between keep-alives")
        << Scenario::CallInKeepAliveGap << true << 20 << 3600 << 0 << false;
    QTest::newRow("60 s router, call between keep-alives")
        << Scenario::CallInKeepAliveGap << true << 60 << 3600 << 0 << false;
    QTest::newRow("answered call, no NAT") << Scenario::Media << false << 0 << 3600 << 0 << false;
    QTest::newRow("answered call behind NAT") << Scenario::Media << true << 0 << 3600 << 0 << false;
    // The peer calls, the person answers: the answer offers the router's address.
    QTest::newRow("incoming call answered behind the 60 s router")
        << Scenario::AnsweredIncoming << true << 60 << 3600 << 0 << false;
    QTest::newRow("STUN server dropped: calls start as fast as without STUN")
        << Scenario::StunDropped << true << 0 << 3600 << 0 << false;
    QTest::newRow("a bad line is told") << Scenario::BadLine << false << 0 << 3600 << 0 << false;
    // Two renewals of a one-minute registration while 30 % of the registrar's
    // datagrams are lost.
    QTest::newRow("30 % SIP loss: registered while the binding holds")
        << Scenario::RegistrarLoss << true << 0 << 60 << 0 << false;
    // `--server [fd40:8::1]:5060` from a home with IPv6 alone: registers, calls
    // both ways heard.
    QTest::newRow("IPv6 only: registered, calls both ways") << Scenario::Ipv6Only << true << 0 << 3600 << 0 << false;
    QTest::newRow("dual stack: an IPv4 caller answered over IPv4")
        << Scenario::DualStackIncoming << true << 0 << 3600 << 0 << false;
    QTest::newRow("TURN given: a far end without ICE heard both ways")
        << Scenario::RelayGiven << true << 0 << 3600 << 0 << false;
    QTest::newRow("incoming call behind the 60 s router, held and taken back by the far end")
        << Scenario::HeldIncoming << true << 60 << 3600 << 0 << false;
    QTest::newRow("symmetric NAT, TURN: an ICE caller answered through the relay")
        << Scenario::SymmetricRelay << true << 0 << 3600 << 0 << false;

    // The same over TLS: the connection to the registrar is the phone's only
    // way in, through the router's TCP mapping.
    QTest::newRow("TLS: answered call behind NAT") << Scenario::Media << true << 0 << 3600 << 0 << true;
    // Idle for longer than the router keeps a quiet connection's mapping.
    QTest::newRow("TLS: incoming call answered after the 25 s router's idle time")
        << Scenario::IdleIncoming << true << 25 << 3600 << 0 << true;
    QTest::newRow("TLS: address change (DHCP renewal)") << Scenario::AddressChange << true << 0 << 3600 << 0 << true;
    QTest::newRow("TLS: link down, then up") << Scenario::LinkDownUp << true << 0 << 3600 << 0 << true;
    QTest::newRow("TLS: registrar restarted") << Scenario::ServerRestart << true << 0 << 3600 << 0 << true;
    // Asleep for longer than the router keeps the connection's mapping.
    QTest::newRow("TLS: resume after the 25 s router forgot the connection")
        << Scenario::Resume << true << 25 << 3600 << 35 << true;
}

void tst_Network::network()
{
    QFETCH(Scenario, scenario);
    QFETCH(bool, nat);
    QFETCH(int, routerTimeout);
    QFETCH(int, expires);
    QFETCH(int, outage);
    QFETCH(bool, tls);
    NetLab::Options options;
    options.nat = nat;
    options.tls = tls;
    (tls ? options.tcpTimeoutSeconds : options.udpTimeoutSeconds) = routerTimeout;
    options.registrarExpires = expires;
    if (scenario == Scenario::Ipv6Only)
        options.family = NetLab::Family::V6Only;
    else if (scenario == Scenario::DualStackIncoming)
        options.family = NetLab::Family::DualStack;
    Home home;
    bool skip = false;
    // The row about a dropped STUN server first measures a phone without one.
    QStringList extra;
    if (scenario == Scenario::RelayGiven || scenario == Scenario::SymmetricRelay) {
        options.relay = true;
        options.symmetric = options.peerIce = scenario == Scenario::SymmetricRelay;
        extra = QStringList{QStringLiteral("--turn"),
                            QStringLiteral("%1:%2").arg(QLatin1String(NetLab::ProviderAddress)).arg(NetLab::StunPort),
                            QStringLiteral("--turn-user"),
                            QLatin1String(NetLab::RelayUser),
                            QStringLiteral("--turn-password"),
                            QLatin1String(NetLab::RelayPassword)};
    }
    const QString trouble = makeHome(home, options, &skip, scenario != Scenario::StunDropped, extra);
    if (skip)
        QSKIP(qPrintable(trouble));
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    NetLab& lab = *home.lab;
    LabPhone& phone = home.phone;
    const qint64 began = phone.now();

    switch (scenario) {
    case Scenario::AddressChange: {
        const int before = lab.registrations();
        QVERIFY2(lab.setPhoneAddress(QStringLiteral("192.168.77.11")), qPrintable(lab.error()));
        const qint64 changed = phone.now();
        QDeadlineTimer deadline(15000);
        while (lab.registrations() == before && !deadline.hasExpired())
            pause(100);
        QVERIFY2(lab.registrations() > before, "no new registration after the address changed");
        const qint64 after = phone.now() - changed;
        qInfo("new REGISTER %lld ms after the address changed", after);
        // Told by the kernel's routing messages, not found at the engine's next
        // look at the network (every 5 s).
        QVERIFY2(after < 2000, qPrintable(QStringLiteral("%1 ms").arg(after)));
        QVERIFY2(peerCallRings(home, 5000), qPrintable(phone.transcript()));
        break;
    }
    case Scenario::LinkDownUp: {
        const int from = phone.lineCount();
        QVERIFY2(lab.setPhoneLink(false), qPrintable(lab.error()));
        const qint64 down = phone.now();
        const int lost = phone.waitLine(NotRegistered, 15000, from);
        QVERIFY2(lost >= 0, qPrintable(phone.transcript()));
        qInfo("\"Not Registered\" %lld ms after the link went down", phone.lines().at(lost).ms - down);
        const int before = lab.registrations();
        QVERIFY2(lab.setPhoneLink(true), qPrintable(lab.error()));
        const qint64 up = phone.now();
        const int back = phone.waitLine(Ready, 15000, lost);
        QVERIFY2(back >= 0, qPrintable(phone.transcript()));
        QVERIFY2(lab.registrations() > before, "no new registration after the link came up");
        const qint64 after = phone.lines().at(back).ms - up;
        qInfo("registered %lld ms after the link came up", after);
        // Told by the kernel's routing messages, not found at the engine's next
        // look at the network (every 5 s).
        QVERIFY2(after < 2000, qPrintable(QStringLiteral("%1 ms").arg(after)));
        QVERIFY2(peerCallRings(home, 5000), qPrintable(phone.transcript()));
        break;
    }
    case Scenario::Outage: {
        const int before = lab.registrations();
        QVERIFY2(lab.setLoss(100), qPrintable(lab.error()));
        const qint64 cut = phone.now();
        const int from = phone.lineCount();
        // The registration was granted for `expires` seconds at most, before the cut.
        pause(expires * 1000 + 2000);
        // The registrar has let the binding go: a call for the phone finds no one.
        lab.peer().clearEvents();
        lab.peer().command(QStringLiteral("dial"), peerUri(*home.lab));
        QString closed;
        QVERIFY2(lab.peer().waitEvent(QStringLiteral("CALL_CLOSED"), 5000, &closed),
                 qPrintable(lab.peer().seen().join(QLatin1Char('\n'))));
        QVERIFY2(closed.contains(QStringLiteral("404")), qPrintable(closed));
        qInfo("%lld ms into the outage: the binding has lapsed (%s); status \"%s\"", phone.now() - cut,
              qPrintable(closed), qPrintable(phone.status()));
        // Calls cannot reach the phone, and it says so.
        const int lost = phone.waitLine(NotRegistered, 1000, from);
        QVERIFY2(lost >= 0, qPrintable(phone.transcript()));
        qInfo("\"Not Registered\" %lld ms after the cut", phone.lines().at(lost).ms - cut);
        QCOMPARE(phone.status(), NotRegistered.mid(7));
        pause(std::max(0, outage * 1000 - static_cast<int>(phone.now() - cut)));
        QCOMPARE(phone.status(), NotRegistered.mid(7));
        QVERIFY2(lab.setLoss(0), qPrintable(lab.error()));
        const qint64 healed = phone.now();
        const int again = phone.waitLine(Ready, 20000, phone.lineCount());
        QVERIFY2(again >= 0, qPrintable(phone.transcript()));
        QVERIFY2(lab.registrations() > before, qPrintable(lab.registrarLog().right(2000)));
        qInfo("registered again %lld ms after the outage ended", phone.lines().at(again).ms - healed);
        QVERIFY2(peerCallRings(home, 5000), qPrintable(phone.transcript()));
        break;
    }
    case Scenario::CallSoonAfterRegistering:
        pause(2000);
        QVERIFY2(peerCallRings(home, 5000), qPrintable(phone.transcript()));
        break;
    case Scenario::CallInKeepAliveGap: {
        // Each call comes at the worst moment: just before the next keep-alive,
        // when the router's mapping has lived longest without one. It rings only
        // if the keep-alives come more often than the mapping lasts.
        // A long-lived mapping is no test of the pace: one call is enough there.
        const int calls = routerTimeout > 30 ? 1 : gapCalls();
        int rang = 0;
        for (int i = 0; i < calls; ++i) {
            qint64 at = 0;
            qint64 period = 0;
            QVERIFY2(nextKeepAlive(lab, phone, 3 * 60000, &at, &period),
                     "the phone sends nothing towards the registrar at a steady pace");
            QVERIFY2(period < routerTimeout * 1000,
                     qPrintable(QStringLiteral("keep-alives every %1 ms outlast the router's %2 s mapping")
                                    .arg(period)
                                    .arg(routerTimeout)));
            pause(static_cast<int>(std::max<qint64>(0, at + period - 1500 - phone.now())));
            const qint64 quiet = phone.now() - at;
            const bool ok = peerCallRings(home, 5000);
            qInfo("call %d of %d, %lld ms after a keep-alive (pace %lld ms): %s", i + 1, calls, quiet, period,
                  ok ? "rang" : "LOST");
            rang += ok ? 1 : 0;
        }
        qInfo("%d of %d calls between keep-alives rang", rang, calls);
        QVERIFY2(rang == calls, qPrintable(phone.transcript()));
        break;
    }
    case Scenario::IdleIncoming: {
        // Quiet but for the keep-alives, for longer than the router keeps a
        // connection's mapping without traffic: a call still rings, and is
        // heard both ways once answered.
        qint64 at = 0;
        qint64 period = 0;
        QVERIFY2(nextKeepAlive(lab, phone, 60000, &at, &period, QStringLiteral("tls_out")),
                 "the phone sends nothing over its connection at a steady pace");
        qInfo("keep-alives over the connection every %lld ms", period);
        QVERIFY2(period < routerTimeout * 1000,
                 qPrintable(QStringLiteral("keep-alives every %1 ms outlast the router's %2 s mapping")
                                .arg(period)
                                .arg(routerTimeout)));
        pause(static_cast<int>(std::max<qint64>(0, began + (routerTimeout + 5) * 1000 - phone.now())));
        const QString in = incomingCall(home);
        QVERIFY2(in.isEmpty(), qPrintable(in));
        break;
    }
    case Scenario::ServerRestart: {
        // The provider restarts its registrar, which forgets every binding: the
        // phone tells that calls cannot reach it meanwhile, connects again and
        // registers as soon as the registrar is back.
        const int from = phone.lineCount();
        const int before = lab.registrations();
        const qint64 stopped = phone.now();
        QVERIFY2(lab.restartRegistrar(2000), qPrintable(lab.error()));
        const qint64 back = phone.now();
        const int lost = phone.waitLine(NotRegistered, 1000, from);
        QVERIFY2(lost >= 0, qPrintable(phone.transcript()));
        qInfo("\"Not Registered\" %lld ms after the registrar stopped", phone.lines().at(lost).ms - stopped);
        const int again = phone.waitLine(Ready, 20000, lost);
        QVERIFY2(again >= 0, qPrintable(phone.transcript()));
        QVERIFY2(lab.registrations() > before, qPrintable(lab.registrarLog().right(2000)));
        const qint64 after = phone.lines().at(again).ms - back;
        qInfo("registered %lld ms after the registrar was back", after);
        QVERIFY2(after < 3000, qPrintable(QStringLiteral("%1 ms\n").arg(after) + phone.transcript()));
        QVERIFY2(peerCallRings(home, 5000), qPrintable(phone.transcript()));
        // The status line told it: no message box for a server that was there
        // a moment ago and refused the connection while it restarted.
        for (int i = from; i < phone.lineCount(); ++i)
            QVERIFY2(!phone.lines().at(i).text.startsWith(QLatin1String("message ")), qPrintable(phone.transcript()));
        break;
    }
    case Scenario::Resume: {
        // Asleep: nothing passes the router (not even to its connection
        // tracking) until it has forgotten the connection's mapping. Awake, the
        // desktop says so and the phone registers again at once, over a new
        // connection, and calls ring.
        QVERIFY2(lab.setAsleep(true), qPrintable(lab.error()));
        pause(outage * 1000);
        QVERIFY2(lab.setAsleep(false), qPrintable(lab.error()));
        // The registrar's binding made anew, not just a REGISTER arrived: a
        // call placed before the binding is saved goes to the old connection,
        // which the router has forgotten.
        const qsizetype before = lab.grants().size();
        const qint64 woke = phone.now();
        phone.send(QStringLiteral("resume"));
        QDeadlineTimer deadline(15000);
        while (lab.grants().size() == before && !deadline.hasExpired())
            pause(20);
        QVERIFY2(lab.grants().size() > before, "no new registration after the resume");
        const qint64 after = phone.now() - woke;
        qInfo("registered anew %lld ms after the resume", after);
        QVERIFY2(after < 2000, qPrintable(QStringLiteral("%1 ms").arg(after)));
        QVERIFY2(peerCallRings(home, 5000), qPrintable(phone.transcript()));
        break;
    }
    case Scenario::Media: {
        const QString media = outgoingCall(home);
        QVERIFY2(media.isEmpty(), qPrintable(media));
        break;
    }
    case Scenario::BadLine: {
        // 20 % of everything lost between home and provider, made by the router's
        // nftables: the person is told the line is bad, and told no more once it
        // is good again; the call goes on throughout.
        const int from = phone.lineCount();
        phone.send(QStringLiteral("call %1").arg(QLatin1String(NetLab::PeerUser)));
        QVERIFY2(phone.waitLine(Connected, 10000, from) >= 0, qPrintable(phone.transcript()));
        QVERIFY2(lab.setLoss(20), qPrintable(lab.error()));
        const int told = phone.waitLineStartingWith(QStringLiteral("notice The line is bad"), 40000, from);
        QVERIFY2(lab.setLoss(0), qPrintable(lab.error()));
        QVERIFY2(told >= 0, qPrintable(phone.transcript()));
        QVERIFY2(phone.waitLine(QStringLiteral("notice "), 30000, told) >= 0, qPrintable(phone.transcript()));
        QCOMPARE(phone.status(), QStringLiteral("Connected"));
        phone.send(QStringLiteral("hangup"));
        QVERIFY2(phone.waitLine(Disconnected, 5000, from) >= 0, qPrintable(phone.transcript()));
        break;
    }
    case Scenario::AnsweredIncoming: {
        const QString media = incomingCall(home);
        QVERIFY2(media.isEmpty(), qPrintable(media));
        break;
    }
    case Scenario::Ipv6Only: {
        // Registered over IPv6 already; a call each way, heard both ways.
        const QString out = outgoingCall(home);
        QVERIFY2(out.isEmpty(), qPrintable(QStringLiteral("placed: ") + out));
        lab.resetCounters();
        const QString in = incomingCall(home);
        QVERIFY2(in.isEmpty(), qPrintable(QStringLiteral("answered: ") + in));
        break;
    }
    case Scenario::RelayGiven: {
        // A TURN server given changes nothing for a far end without ICE: a call
        // each way, heard both ways.
        const QString out = outgoingCall(home);
        QVERIFY2(out.isEmpty(), qPrintable(QStringLiteral("placed: ") + out));
        lab.resetCounters();
        const QString in = incomingCall(home);
        QVERIFY2(in.isEmpty(), qPrintable(QStringLiteral("answered: ") + in));
        break;
    }
    case Scenario::HeldIncoming: {
        // The far end holds the answered call and takes it back (two re-INVITEs);
        // the call should be heard both ways after.
        const int from = phone.lineCount();
        lab.peer().clearEvents();
        lab.peer().command(QStringLiteral("dial"), peerUri(lab));
        QVERIFY2(phone.waitLine(Incoming, 10000, from) >= 0, qPrintable(phone.transcript()));
        phone.send(QStringLiteral("answer"));
        QVERIFY2(phone.waitLine(Connected, 10000, from) >= 0, qPrintable(phone.transcript()));
        pause(1000);
        lab.peer().command(QStringLiteral("hold"));
        pause(2000);
        lab.peer().command(QStringLiteral("resume"));
        pause(2000);
        QVERIFY2(lab.resetCounters(), qPrintable(lab.error()));
        const QString media = checkMedia(home);
        phone.send(QStringLiteral("hangup"));
        QVERIFY2(phone.waitLine(Disconnected, 5000, from) >= 0, qPrintable(phone.transcript()));
        // A known fault: the engine makes the answer to a re-INVITE as it arrives,
        // before any callback, with the local address (see
        // rtc/linphone/AdvertisedAddress.h); the far end then sends to it.
        QEXPECT_FAIL("", "the answer to the far end's re-INVITE offers the local address behind NAT", Abort);
        QVERIFY2(media.isEmpty(), qPrintable(media));
        break;
    }
    case Scenario::SymmetricRelay: {
        // Behind a symmetric NAT, with a far end that takes in only what it asked
        // for: the peer (speaking ICE) calls, the answer's relayed address is the
        // only way, and the call is heard both ways through it.
        const QString in = incomingCall(home, true);
        const qint64 relayed = lab.counter(lab.providerNs(), QStringLiteral("relay_in"));
        qInfo("%lld packets reached the relay's ports", relayed);
        QVERIFY2(in.isEmpty(), qPrintable(in));
        QVERIFY2(relayed > 50, "the call's media did not go through the relay");
        break;
    }
    case Scenario::DualStackIncoming: {
        // Registered over IPv6; the peer calls over IPv4 and the answer must
        // offer IPv4 (the router's address, as STUN saw it).
        const QString in = incomingCall(home);
        QVERIFY2(in.isEmpty(), qPrintable(in));
        const qint64 v4 = lab.counter(lab.providerNs(), QStringLiteral("rtp_in4"));
        qInfo("%lld of the phone's RTP packets reached the peer over IPv4", v4);
        QVERIFY2(v4 > 50, "the phone's voice did not reach the IPv4 peer over IPv4");
        break;
    }
    case Scenario::StunDropped: {
        // Dial to INVITE without STUN, then with a STUN server that never
        // answers: judged against each other in this run, not by the clock.
        const qint64 without = dialToInvite(lab, phone, 3);
        QVERIFY2(without >= 0, qPrintable(phone.transcript()));
        phone.send(QStringLiteral("quit"));
        QVERIFY2(lab.setStunDropped(true), qPrintable(lab.error()));
        LabPhone second;
        QVERIFY2(second.start(QStringLiteral(NETLAB_PHONE), lab.phoneNs(), lab.server(),
                              QLatin1String(NetLab::PhoneUser), QLatin1String(NetLab::PhonePassword),
                              lab.folder() + QStringLiteral("/phone-stun.log"),
                              {QStringLiteral("--stun"), lab.stunServer()}),
                 qPrintable(second.error()));
        QVERIFY2(second.waitLine(Ready, 15000) >= 0, qPrintable(second.transcript()));
        // Once right after registering (the STUN server still being asked), then after.
        const qint64 withDropped = dialToInvite(lab, second, 3);
        QVERIFY2(withDropped >= 0, qPrintable(second.transcript()));
        qInfo("dial to INVITE: %lld ms without STUN, %lld ms with the STUN server dropped", without, withDropped);
        // The engine's own STUN used to hold each INVITE for its retries
        // (seconds); what is left is the lab's polling of the counter.
        const double ratio = static_cast<double>(withDropped + 1) / static_cast<double>(without + 1);
        QVERIFY2(ratio < 3.0, qPrintable(QStringLiteral("%1 times as long").arg(ratio)));
        break;
    }
    case Scenario::RegistrarLoss: {
        // Judged by what the status showed: "Not Registered" only once the
        // registrar's binding had run out (a renewal it granted and whose answer
        // was lost still holds), never while it held.
        const qint64 epochOffset = QDateTime::currentMSecsSinceEpoch() - phone.now();
        const int from = phone.lineCount();
        const qsizetype before = lab.grants().size();
        QVERIFY2(lab.setRegistrarLoss(3), qPrintable(lab.error()));
        const qint64 cut = phone.now();
        // Two renewals (at nine tenths of the minute granted), each granted once
        // or more (a retransmission after a lost answer is granted again).
        const auto renewals = [&lab, before] {
            const QList<qint64> all = lab.grants();
            int count = 0;
            for (qsizetype i = std::max<qsizetype>(before, 1); i < all.size(); ++i)
                count += all.at(i) - all.at(i - 1) > 20000 ? 1 : 0;
            return count;
        };
        QDeadlineTimer deadline(3 * expires * 1000);
        while (renewals() < 2 && !deadline.hasExpired())
            pause(500);
        QVERIFY2(lab.setRegistrarLoss(0), qPrintable(lab.error()));
        const QList<qint64> grants = lab.grants();
        qInfo("%lld s of loss: %d renewals, %lld grants by the registrar", (phone.now() - cut) / 1000, renewals(),
              static_cast<qint64>(grants.size() - before));
        QVERIFY2(renewals() >= 2, qPrintable(lab.registrarLog().right(3000)));
        // The loss took the first answers: a renewal's answer was lost and its
        // retransmission granted again, the case this row is about.
        QVERIFY2(grants.size() - before > renewals(), "no renewal's answer was lost");
        int wrong = 0;
        for (int i = from; i < phone.lineCount(); ++i) {
            const LabPhone::Line& line = phone.lines().at(i);
            if (!line.text.startsWith(QLatin1String("status ")))
                continue;
            const qint64 at = line.ms + epochOffset;
            qint64 last = -1;
            for (const qint64 g : grants)
                last = g <= at ? std::max(last, g) : last;
            // A second for the two clocks and the way between them.
            const bool holds = last >= 0 && at < last + expires * 1000 - 1000;
            qInfo("%lld ms into the loss: %s (the registrar's binding %s)", line.ms - cut, qPrintable(line.text),
                  holds ? "held" : "had run out");
            if (line.text == NotRegistered && holds)
                ++wrong;
        }
        QVERIFY2(wrong == 0, qPrintable(phone.transcript()));
        QCOMPARE(phone.status(), Ready.mid(7));
        break;
    }
    }
    if (tls) {
        // Nothing went to the registrar in the clear.
        QCOMPARE(lab.counter(lab.routerNs(), QStringLiteral("sip_out")), qint64(0));
    }
    qInfo("row took %lld ms after registering (%lld ms in all)", phone.now() - began, home.clock.elapsed());
}

// The STUN server answers a binding request from the phone's namespace with the
// router's outside address: the masquerade works, and the server is there for an
// engine that asks it.
void tst_Network::stunSeesTheRouter()
{
    NetLab lab;
    if (!lab.start()) {
        if (lab.namespacesFailed())
            QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: ") + lab.error()));
        QFAIL(qPrintable(lab.error()));
    }
    QString why;
    const int fd = netns::socketIn(lab.phoneNs(), SOCK_DGRAM, &why);
    QVERIFY2(fd >= 0, qPrintable(why));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QByteArray request(20, '\0');
    qToBigEndian<quint16>(0x0001, request.data());          // binding request
    qToBigEndian<quint32>(0x2112A442, request.data() + 4);  // magic cookie
    for (int i = 8; i < 20; ++i)
        request[i] = static_cast<char>(i);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(NetLab::StunPort);
    ::inet_pton(AF_INET, NetLab::ProviderAddress, &to.sin_addr);
    QByteArray reply(512, '\0');
    ssize_t got = -1;
    for (int attempt = 0; attempt < 20 && got < 0; ++attempt) {
        ::sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 250) > 0)
            got = ::recv(fd, reply.data(), static_cast<size_t>(reply.size()), 0);
    }
    QVERIFY2(got >= 20, "no answer from the STUN server");
    QCOMPARE(qFromBigEndian<quint16>(reply.constData()), quint16(0x0101));  // binding success
    QString mapped;
    for (ssize_t at = 20; at + 4 <= got;) {
        const quint16 type = qFromBigEndian<quint16>(reply.constData() + at);
        const quint16 length = qFromBigEndian<quint16>(reply.constData() + at + 2);
        if (type == 0x0020 && length >= 8 && at + 12 <= got) {  // XOR-MAPPED-ADDRESS, IPv4
            const quint32 address = qFromBigEndian<quint32>(reply.constData() + at + 8) ^ 0x2112A442;
            mapped = QStringLiteral("%1.%2.%3.%4")
                         .arg(address >> 24)
                         .arg((address >> 16) & 0xff)
                         .arg((address >> 8) & 0xff)
                         .arg(address & 0xff);
        }
        at += 4 + ((length + 3) & ~3);
    }
    QCOMPARE(mapped, QLatin1String(NetLab::RouterWanAddress));
}

QTEST_GUILESS_MAIN(tst_Network)
#include "tst_network.moc"
