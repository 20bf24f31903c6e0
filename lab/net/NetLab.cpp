/*
 * Builds a lab network from three namespaces (phone, router and provider) joined by veth pairs;
 * the router forwards, optionally masquerades, and filters with nftables, while the provider runs
 * kamailio as the registrar, baresip as an answering peer driven over a TCP control port, and
 * coturn for STUN or TURN. start() runs the steps in order and stops at the first failure, whose
 * reason fail() keeps for error(). Once running, the setters change the network mid-test by
 * rewriting nft chains, addresses or conntrack settings, and counter(), registrations() and
 * grants() read the nft counters and the registrar's log. The destructor stops the servers and
 * removes the namespaces it made.
 */
#include "lab/net/NetLab.h"

#include "lab/LabCertificates.h"
#include "lab/LabProcess.h"
#include "lab/net/Netns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint16 PeerControlPort = 4444;  // on the provider's own loopback

// Turns the Latin-1 address, name and credential constants into QString.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

}  // namespace

NetLab::NetLab() : NetLab(Options{}) {}

// m_prefix ends in this process's pid, so names built from it differ between labs run by different
// processes.
NetLab::NetLab(Options options)
    : m_options(options), m_prefix(QStringLiteral("%1%2-").arg(s(Prefix)).arg(::getpid())),
      m_phoneAddress(s(PhoneAddress))
{
    // SOFTPHONE_LAB_KEEP=1 keeps the folder with the servers' logs for a look.
    if (qEnvironmentVariableIntValue("SOFTPHONE_LAB_KEEP")) {
        // The temporary folder then outlives the lab, and its path is printed so the logs can be
        // found.
        m_dir.setAutoRemove(false);
        qInfo("lab folder: %s", qPrintable(m_dir.path()));
    }
}

// The peer's control connection closes first, then the servers stop; namespaces go last, newest
// first, and only those in m_made, so a start() that failed partway removes only what it had
// added.
NetLab::~NetLab()
{
    m_peer.close();
    lab::stop(m_baresip);
    lab::stop(m_stun);
    lab::stop(m_kamailio);
    for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
        netns::remove(*it);
}

// Always false, so a caller can write `return fail(why)` or `ok || fail(why)` and keep the reason
// for error().
bool NetLab::fail(const QString& why)
{
    m_error = why;
    return false;
}

QString NetLab::server() const
{
    // Every family other than V4 gets the registrar's IPv6 address in brackets, so even a
    // dual-stack lab registers over IPv6; providerHost() brackets only for V6Only, and
    // stunServer() is always IPv4.
    if (m_options.family != Family::V4)
        return QStringLiteral("[%1]:%2").arg(s(ProviderAddress6)).arg(RegistrarPort);
    return QStringLiteral("%1:%2").arg(s(ProviderAddress)).arg(RegistrarPort);
}
QString NetLab::providerHost() const
{
    return m_options.family == Family::V6Only ? QStringLiteral("[%1]").arg(s(ProviderAddress6)) : s(ProviderAddress);
}
QString NetLab::stunServer() const
{
    return QStringLiteral("%1:%2").arg(s(ProviderAddress)).arg(StunPort);
}
QString NetLab::tlsServer() const
{
    return QStringLiteral("%1:%2").arg(s(ServerName)).arg(TlsPort);
}
QString NetLab::caFile() const
{
    // The file exists only after prepareTls(), which start() runs only with the tls option.
    return m_dir.filePath(QStringLiteral("tls/ca.crt"));
}

bool NetLab::start()
{
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // Namespaces left by earlier runs under the same Prefix are removed before new ones are made.
    netns::removeStale(s(Prefix));
    // The namespaces come before the TLS files because prepareTls() writes the phone namespace's
    // hosts file; the registrar starts before the peer because startBaresip() waits for the peer's
    // registration.
    if (!buildNamespaces())
        return false;
    if (m_options.tls && !prepareTls())
        return false;
    return startKamailio() && startBaresip() && startStun();
}

bool NetLab::buildNamespaces()
{
    QString why;
    const QString phone = phoneNs();
    const QString router = routerNs();
    const QString provider = providerNs();
    // Each namespace joins m_made right after it is added, so the destructor removes it even when
    // a later step fails; loopback is brought up because the peer's control port listens on
    // 127.0.0.1.
    for (const QString& ns : {phone, router, provider}) {
        if (!netns::ip({QStringLiteral("netns"), QStringLiteral("add"), ns}, &why)) {
            m_namespacesFailed = true;
            return fail(why);
        }
        m_made.append(ns);
        if (!netns::ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                        QStringLiteral("up")},
                       &why)) {
            m_namespacesFailed = true;
            return fail(why);
        }
    }
    // Both ends of each pair are made inside the lab's namespaces, never in the
    // machine's own.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("-n"), router, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("lan"),
                    QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                    QStringLiteral("eth0"), QStringLiteral("netns"), phone},
        QStringList{QStringLiteral("-n"), router, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("wan"),
                    QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                    QStringLiteral("wan"), QStringLiteral("netns"), provider},
        QStringList{QStringLiteral("-n"), phone, QStringLiteral("addr"), QStringLiteral("add"),
                    m_phoneAddress + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")},
        QStringList{QStringLiteral("-n"), router, QStringLiteral("addr"), QStringLiteral("add"),
                    s(RouterLanAddress) + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("lan")},
        QStringList{QStringLiteral("-n"), router, QStringLiteral("addr"), QStringLiteral("add"),
                    s(RouterWanAddress) + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("wan")},
        QStringList{QStringLiteral("-n"), provider, QStringLiteral("addr"), QStringLiteral("add"),
                    s(ProviderAddress) + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("wan")},
        QStringList{QStringLiteral("-n"), phone, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"),
                    QStringLiteral("up")},
        QStringList{QStringLiteral("-n"), router, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lan"),
                    QStringLiteral("up")},
        QStringList{QStringLiteral("-n"), router, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wan"),
                    QStringLiteral("up")},
        QStringList{QStringLiteral("-n"), provider, QStringLiteral("link"), QStringLiteral("set"),
                    QStringLiteral("wan"), QStringLiteral("up")},
        // The engine takes its address from the default route and thinks itself
        // offline without one.
        QStringList{QStringLiteral("-n"), phone, QStringLiteral("route"), QStringLiteral("add"),
                    QStringLiteral("default"), QStringLiteral("via"), s(RouterLanAddress)},
        // The router's way out is the provider; the provider knows no way out.
        QStringList{QStringLiteral("-n"), router, QStringLiteral("route"), QStringLiteral("add"),
                    QStringLiteral("default"), QStringLiteral("via"), s(ProviderAddress)},
    };
    // The steps run in the listed order: the veth pairs must exist before they get addresses and
    // come up, and the routes come last because a gateway is accepted only on a link that is up
    // with an address in its subnet.
    for (const QStringList& step : steps) {
        if (!netns::ip(step, &why)) {
            // Only a failed veth step marks m_namespacesFailed here, as a failed add or loopback
            // step did above; a failed address or route step leaves it unchanged.
            m_namespacesFailed = m_namespacesFailed || step.contains(QStringLiteral("veth"));
            return fail(why);
        }
    }
    // IPv6 is added on top of the IPv4 setup already made; V6Only then removes the phone's IPv4
    // inside buildIpv6().
    if (m_options.family != Family::V4 && !buildIpv6())
        return false;
    // Without NAT the phone's private address reaches the provider unchanged, so the provider
    // needs a route back to the home subnet through the router; with NAT, replies go to the
    // router's WAN address, which is on the provider's own /24.
    if (!m_options.nat
        && !netns::ip({QStringLiteral("-n"), provider, QStringLiteral("route"), QStringLiteral("add"),
                       QStringLiteral("192.168.77.0/24"), QStringLiteral("via"), s(RouterWanAddress)},
                      &why))
        return fail(why);
    // Forwarding is a per-namespace setting, so only the router forwards, and the machine's own
    // setting is left alone.
    if (!netns::exec(router, {QStringLiteral("sysctl"), QStringLiteral("-qw"), QStringLiteral("net.ipv4.ip_forward=1")},
                     &why))
        return fail(why);

    // A home router: the home's traffic leaves with the router's address, nothing
    // new comes in from outside, and "cut" drops what the outage switch says.
    // Unasked datagrams to the router itself are dropped too, as a home router's
    // firewall does (accepted, each would leave a tracked flow behind that takes
    // the port the home's own next datagram to that sender would have kept: a far
    // end's first RTP, ahead of the phone's, would move the phone's media to
    // another outside port than the one it learned and offered).
    const QString routerRules =
        QStringLiteral("table ip netlab {\n"
                       "  counter sip_out { }\n"
                       "  counter invite_out { }\n"
                       "  counter tls_out { }\n"
                       "  chain through {\n"
                       "    type filter hook forward priority filter; policy accept;\n"
                       "    iifname \"lan\" udp dport %1 counter name \"sip_out\"\n"
                       // The payload's first six bytes: "INVITE".
                       "    iifname \"lan\" udp dport %1 @th,64,48 0x494e56495445 counter name \"invite_out\"\n"
                       // More than the headers of a bare acknowledgement (52 bytes with timestamps).
                       "    iifname \"lan\" tcp dport %4 ip length > 64 counter name \"tls_out\"\n"
                       // A connection the router no longer tracks is not let through half-way
                       // (nor taken up again as a new one: see tcpTimeoutSeconds).
                       "    ct state invalid drop\n"
                       "%2"
                       "  }\n"
                       "  chain cut {\n"
                       "    type filter hook forward priority filter - 10; policy accept;\n"
                       "  }\n"
                       // Ahead of the connection tracking (priority -200).
                       "  chain asleep {\n"
                       "    type filter hook prerouting priority -300; policy accept;\n"
                       "  }\n"
                       "  chain stun {\n"
                       "    type filter hook forward priority filter - 20; policy accept;\n"
                       "  }\n"
                       "%3"
                       "}\n")
            .arg(RegistrarPort)
            .arg(m_options.nat ? QStringLiteral("    iifname \"wan\" ct state new drop\n") : QString(),
                 m_options.nat ? QStringLiteral("  chain leave {\n"
                                                "    type nat hook postrouting priority srcnat; policy accept;\n"
                                                "    oifname \"wan\" masquerade")
                                     + (m_options.symmetric ? QStringLiteral(" fully-random") : QString())
                                     + QStringLiteral("\n"
                                                      "  }\n"
                                                      "  chain own {\n"
                                                      "    type filter hook input priority filter; policy accept;\n"
                                                      "    iifname \"wan\" ct state new drop\n"
                                                      "  }\n")
                               : QString())
            .arg(TlsPort);
    // The placeholders fill in steps: .arg(RegistrarPort) fills %1, the two-argument .arg fills %2
    // (the forward drop of new inbound flows) and %3 (the masquerade and input chains), and the
    // last .arg fills %4 with TlsPort; without NAT both are empty. The cut, asleep and stun chains
    // start empty and are flushed and refilled by the setters. fully-random gives each mapping a
    // random outside port, so every destination sees the phone from a different port.
    if (!netns::nft(router, routerRules, &why))
        return fail(why);
    // This range matches baresip's rtp_ports. With symmetric, the provider drops new flows
    // arriving from outside on these ports, so the peer's media is let in only on flows the peer
    // started. rtp_in4 counts the IPv4 share of rtp_in, and relay_in counts coturn's relay ports;
    // on the phone, rtp_in counts media from the peer's ports and relay_in traffic from the STUN
    // port.
    const QString peerRtp = QStringLiteral("30000-40000");
    if (!netns::nft(
            provider,
            QStringLiteral("table inet netlab {\n"
                           "  counter rtp_in { }\n"
                           "  counter rtp_out { }\n"
                           "  counter rtp_in4 { }\n"
                           "  counter relay_in { }\n"
                           "  chain arrive {\n"
                           "    type filter hook input priority filter; policy accept;\n"
                           "%2"
                           "    udp dport %1 counter name \"rtp_in\"\n"
                           "    meta nfproto ipv4 udp dport %1 counter name \"rtp_in4\"\n"
                           "    udp dport 49152-49300 counter name \"relay_in\"\n"
                           "  }\n"
                           "  chain leave {\n"
                           "    type filter hook output priority filter; policy accept;\n"
                           "    udp sport %1 counter name \"rtp_out\"\n"
                           "  }\n"
                           "}\n")
                .arg(peerRtp, m_options.symmetric
                                  ? QStringLiteral("    iifname \"wan\" udp dport %1 ct state new drop\n").arg(peerRtp)
                                  : QString()),
            &why)
        || !netns::nft(phone,
                       QStringLiteral("table inet netlab {\n"
                                      "  counter rtp_in { }\n"
                                      "  counter relay_in { }\n"
                                      "  chain arrive {\n"
                                      "    type filter hook input priority filter; policy accept;\n"
                                      "    ip saddr %1 udp sport %2 counter name \"rtp_in\"\n"
                                      "    ip6 saddr %3 udp sport %2 counter name \"rtp_in\"\n"
                                      "    ip saddr %1 udp sport %4 counter name \"relay_in\"\n"
                                      "  }\n"
                                      "}\n")
                           .arg(s(ProviderAddress), peerRtp, s(ProviderAddress6), QString::number(StunPort)),
                       &why))
        return fail(why);
    // A connection's mapping, once forgotten, is not taken up again from the
    // middle of its stream (the kernel's "loose" pick-up would hide the loss
    // that a home router's firewall makes).
    if (!netns::exec(
            router,
            {QStringLiteral("sysctl"), QStringLiteral("-qw"), QStringLiteral("net.netfilter.nf_conntrack_tcp_loose=0")},
            &why))
        return fail(why);
    // A timeout of zero or less leaves the kernel's default for that protocol.
    return (m_options.udpTimeoutSeconds <= 0 || setUdpTimeout(m_options.udpTimeoutSeconds))
        && (m_options.tcpTimeoutSeconds <= 0 || setTcpTimeout(m_options.tcpTimeoutSeconds));
}

bool NetLab::buildIpv6()
{
    // Routed IPv6 next to the IPv4 (without duplicate address detection, so that
    // the addresses are usable at once); the router forwards it as it is. A home
    // with IPv6 alone loses its IPv4 address and default route.
    QString why;
    const QString phone = phoneNs();
    const QString router = routerNs();
    const QString provider = providerNs();
    // Each address step adds a /64 with nodad, so the address is usable at once.
    const auto address = [](const QString& ns, const char* addr, const char* dev) {
        return QStringList{QStringLiteral("-n"),
                           ns,
                           QStringLiteral("addr"),
                           QStringLiteral("add"),
                           s(addr) + QStringLiteral("/64"),
                           QStringLiteral("dev"),
                           s(dev),
                           QStringLiteral("nodad")};
    };
    // The -6 is needed so that ip takes the default and via addresses as IPv6 routes.
    const auto route = [](const QString& ns, const QString& to, const char* via) {
        return QStringList{QStringLiteral("-6"),
                           QStringLiteral("-n"),
                           ns,
                           QStringLiteral("route"),
                           QStringLiteral("add"),
                           to,
                           QStringLiteral("via"),
                           s(via)};
    };
    // The same order as for IPv4: all addresses first, then the routes that need them.
    QList<QStringList> steps = {
        address(phone, PhoneAddress6, "eth0"),
        address(router, RouterLanAddress6, "lan"),
        address(router, RouterWanAddress6, "wan"),
        address(provider, ProviderAddress6, "wan"),
        route(phone, QStringLiteral("default"), RouterLanAddress6),
        route(router, QStringLiteral("default"), ProviderAddress6),
        route(provider, QStringLiteral("fd40:77::/64"), RouterWanAddress6),
    };
    // Only the phone loses its IPv4; the router and provider keep theirs.
    if (m_options.family == Family::V6Only) {
        steps.append(
            {QStringLiteral("-n"), phone, QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")});
        steps.append({QStringLiteral("-n"), phone, QStringLiteral("addr"), QStringLiteral("del"),
                      m_phoneAddress + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")});
    }
    for (const QStringList& step : steps) {
        if (!netns::ip(step, &why))
            return fail(why);
    }
    // The all.forwarding switch also turns on forwarding for every interface in the router
    // namespace.
    return netns::exec(
               router,
               {QStringLiteral("sysctl"), QStringLiteral("-qw"), QStringLiteral("net.ipv6.conf.all.forwarding=1")},
               &why)
        || fail(why);
}

bool NetLab::setUdpTimeout(int seconds)
{
    // The router's own conntrack settings (per namespace): a mapping lives this
    // long after its last packet, answered or not.
    QString why;
    // Both UDP timeouts get the same value, so a one-way flow and an answered one expire alike:
    // with 30, a mapping goes 30 s after its last packet.
    if (!netns::exec(routerNs(),
                     {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                      QStringLiteral("net.netfilter.nf_conntrack_udp_timeout=%1").arg(seconds),
                      QStringLiteral("net.netfilter.nf_conntrack_udp_timeout_stream=%1").arg(seconds)},
                     &why))
        return fail(why);
    return true;
}

bool NetLab::setTcpTimeout(int seconds)
{
    QString why;
    // Only established connections get this timeout; with tcp_loose=0 and the router's
    // invalid-state drop, a TLS connection idle for longer is cut at the router.
    return netns::exec(routerNs(),
                       {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                        QStringLiteral("net.netfilter.nf_conntrack_tcp_timeout_established=%1").arg(seconds)},
                       &why)
        || fail(why);
}

bool NetLab::restartRegistrar(int downMs)
{
    // startKamailio() writes the configuration again and appends to the same log, so
    // registrations() and grants() count across both runs.
    lab::stop(m_kamailio);
    lab::pause(downMs);
    return startKamailio();
}

bool NetLab::setPhoneAddress(const QString& address)
{
    QString why;
    const QString phone = phoneNs();
    // The old address goes, the new one comes; the routes went with the old one,
    // so the default route is given again, as a DHCP client does.
    if (!netns::ip({QStringLiteral("-n"), phone, QStringLiteral("addr"), QStringLiteral("del"),
                    m_phoneAddress + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")},
                   &why)
        || !netns::ip({QStringLiteral("-n"), phone, QStringLiteral("addr"), QStringLiteral("add"),
                       address + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")},
                      &why))
        return fail(why);
    m_phoneAddress = address;
    return netns::ip({QStringLiteral("-n"), phone, QStringLiteral("route"), QStringLiteral("replace"),
                      QStringLiteral("default"), QStringLiteral("via"), s(RouterLanAddress)},
                     &why)
        || fail(why);
}

bool NetLab::setPhoneLink(bool up)
{
    QString why;
    const QString phone = phoneNs();
    // Taking the link down also takes the routes over it, which is why only bringing it up needs a
    // second step.
    if (!netns::ip({QStringLiteral("-n"), phone, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"),
                    up ? QStringLiteral("up") : QStringLiteral("down")},
                   &why))
        return fail(why);
    if (!up)
        return true;
    // The kernel dropped the default route with the link.
    return netns::ip({QStringLiteral("-n"), phone, QStringLiteral("route"), QStringLiteral("replace"),
                      QStringLiteral("default"), QStringLiteral("via"), s(RouterLanAddress)},
                     &why)
        || fail(why);
}

bool NetLab::setLoss(int percent)
{
    QString rule;
    // 100 or more drops every forwarded packet, 1 to 99 drops about that share at random (25 gives
    // about one in four), and zero or less leaves the chain empty. The cut chain runs ahead of the
    // through chain, so dropped packets are never counted by sip_out.
    if (percent >= 100)
        rule = QStringLiteral("add rule ip netlab cut drop\n");
    else if (percent > 0)
        rule = QStringLiteral("add rule ip netlab cut numgen random mod 100 < %1 drop\n").arg(percent);
    QString why;
    // setLoss and setRegistrarLoss share the cut chain, so each replaces the other's rule.
    return netns::nft(routerNs(), QStringLiteral("flush chain ip netlab cut\n") + rule, &why) || fail(why);
}

bool NetLab::setRegistrarLoss(int inTen)
{
    QString rule;
    // numgen inc counts only the registrar's IPv4 replies, so the loss is exact rather than
    // random: with 3, three of every ten replies are dropped. Values above 10 are capped at 10,
    // which drops them all.
    if (inTen > 0)
        rule = QStringLiteral("add rule ip netlab cut ip saddr %1 udp sport %2 numgen inc mod 10 < %3 drop\n")
                   .arg(s(ProviderAddress))
                   .arg(RegistrarPort)
                   .arg(std::min(inTen, 10));
    QString why;
    return netns::nft(routerNs(), QStringLiteral("flush chain ip netlab cut\n") + rule, &why) || fail(why);
}

bool NetLab::setStunDropped(bool dropped)
{
    QString why;
    // Only datagrams sent to the STUN port are dropped; the stun chain runs ahead of the cut and
    // through chains.
    return netns::nft(routerNs(),
                      QStringLiteral("flush chain ip netlab stun\n")
                          + (dropped ? QStringLiteral("add rule ip netlab stun udp dport %1 drop\n").arg(StunPort)
                                     : QString()),
                      &why)
        || fail(why);
}

bool NetLab::setAsleep(bool asleep)
{
    QString why;
    // Dropping at prerouting, ahead of connection tracking, means the dropped packets never
    // refresh a mapping, so existing mappings age out while the router sleeps.
    return netns::nft(routerNs(),
                      QStringLiteral("flush chain ip netlab asleep\n")
                          + (asleep ? QStringLiteral("add rule ip netlab asleep iifname { \"lan\", \"wan\" } drop\n")
                                    : QString()),
                      &why)
        || fail(why);
}

// The router's table is of family ip and the others inet, so the family is picked from the
// namespace. The result is the counter's packet count, or -1 when nft fails or prints no count.
qint64 NetLab::counter(const QString& ns, const QString& name) const
{
    QString out;
    if (!netns::exec(ns,
                     {QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("counter"),
                      ns == routerNs() ? QStringLiteral("ip") : QStringLiteral("inet"), QStringLiteral("netlab"), name},
                     nullptr, &out))
        return -1;
    static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
    const QRegularExpressionMatch m = packets.match(out);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

bool NetLab::resetCounters()
{
    QString why;
    // Only the phone and provider tables are reset; the router's sip_out, invite_out and tls_out
    // keep counting.
    for (const QString& ns : {phoneNs(), providerNs()}) {
        if (!netns::nft(ns, QStringLiteral("reset counters table inet netlab\n"), &why))
            return fail(why);
    }
    return true;
}

QString NetLab::registrarLog() const
{
    return lab::readFile(m_dir.filePath(QStringLiteral("kamailio.log")));
}

int NetLab::registrations(const QString& user) const
{
    // One line per REGISTER that carried the user's credentials (the registrar's
    // own log line, written before it checks them).
    return static_cast<int>(registrarLog().count(QStringLiteral("REGISTER %1 for ").arg(user)));
}

QList<qint64> NetLab::grants(const QString& user) const
{
    // The registrar's workers log "ARRIVED <method> <call-id> <time>", then
    // "REGISTER <user> for ...", then "REGISTERED <call-id> <time>" for each
    // REGISTER, each line under the worker's pid: the user's call-ids are those
    // its REGISTER lines follow.
    static const QRegularExpression line(QStringLiteral(R"re(\((\d+)\) INFO: <script>: (\S+) (\S+) (\S+))re"));
    // A worker's later ARRIVED replaces its earlier one, so each REGISTER line takes the call-id
    // of the request its worker took last.
    QHash<QString, QString> arrivedBy;  // pid -> the call-id of the request it handles
    QSet<QString> ids;
    QList<qint64> times;
    const QStringList lines = registrarLog().split(QLatin1Char('\n'));
    for (const QString& text : lines) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const QString pid = m.captured(1);
        const QString what = m.captured(2);
        if (what == QLatin1String("ARRIVED") && m.captured(3) == QLatin1String("REGISTER"))
            arrivedBy[pid] = m.captured(4);
        else if (what == QLatin1String("REGISTER") && m.captured(3) == user && m.captured(4) == QLatin1String("for"))
            ids.insert(arrivedBy.value(pid));
        else if (what == QLatin1String("REGISTERED") && ids.contains(m.captured(3)))
            times.append(static_cast<qint64>(m.captured(4).toDouble() * 1000));
    }
    return times;
}

bool NetLab::startIn(QProcess& process, const QString& ns, const QString& program, const QStringList& args,
                     const QString& log)
{
    // The servers go when the process that started them goes, however it ends
    // (`ip netns exec` becomes the program).
    lab::dieWithParent(process);
    // Standard output and error go together to the log in the lab's folder, appended so that a
    // restarted server keeps the earlier log.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(m_dir.filePath(log), QIODevice::Append);
    process.start(QStringLiteral("ip"),
                  QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + args);
    // 5 s covers only the process starting; each server's readiness is checked by its own start
    // method.
    return process.waitForStarted(5000) || fail(program + QStringLiteral(" did not start: ") + process.errorString());
}

bool NetLab::prepareTls()
{
    LabCertificates certificates(m_dir.filePath(QStringLiteral("tls")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The server certificate is valid from a day ago to 30 days ahead, so small clock differences
    // cannot make it not yet valid. The CA lands in the same tls folder that caFile() names.
    if (!certificates.prepare()
        || !certificates.makeAuthority(QStringLiteral("ca"), QStringLiteral("/CN=Softphone Network Lab CA"))
        || !certificates.makeServer(QStringLiteral("registrar"), s(ServerName), QStringLiteral("ca"), now.addDays(-1),
                                    now.addDays(30)))
        return fail(QStringLiteral("openssl could not make the lab's certificates"));
    // Neither side asks for or checks a peer certificate; the files named are the registrar's key
    // and certificate.
    const QByteArray tlsCfg = "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
                              "private_key = "
                            + certificates.key(QStringLiteral("registrar")).toUtf8()
                            + "\ncertificate = " + certificates.certificate(QStringLiteral("registrar")).toUtf8()
                            + "\n\n[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                              "require_certificate = no\n";
    if (!lab::writeFile(m_dir.filePath(QStringLiteral("tls.cfg")), tlsCfg))
        return fail(QStringLiteral("cannot write tls.cfg"));
    // The phone reaches the registrar by the name its certificate carries.
    QString why;
    return netns::setHosts(phoneNs(),
                           "127.0.0.1 localhost\n" + QByteArray(ProviderAddress) + ' ' + QByteArray(ServerName) + '\n',
                           &why)
        || fail(why);
}

bool NetLab::startKamailio()
{
    // The lab's registrar configuration, listening on the provider's address.
    QFile templ(QStringLiteral(":/lab/kamailio.cfg.in"));
    if (!templ.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("kamailio.cfg.in missing"));
    QByteArray cfg = templ.readAll();
    // The template listens on loopback with a port placeholder; that line is replaced with the
    // provider's addresses, so the template must still contain it exactly.
    const QByteArray listen = "listen=udp:127.0.0.1:@PORT@";
    if (!cfg.contains(listen) || !cfg.contains("@USERS@"))
        return fail(QStringLiteral("kamailio.cfg.in has changed: no listen line or users to fill in"));
    QByteArray listens = "listen=udp:" + QByteArray(ProviderAddress) + ':' + QByteArray::number(RegistrarPort);
    if (m_options.family != Family::V4)
        listens += "\nlisten=udp:[" + QByteArray(ProviderAddress6) + "]:" + QByteArray::number(RegistrarPort);
    if (m_options.tls) {
        // TLS runs over TCP; the certificate is the lab's (prepareTls()).
        listens += "\nlisten=tls:" + QByteArray(ProviderAddress) + ':' + QByteArray::number(TlsPort);
        // TLS needs TCP, which the template turns off.
        cfg.replace("disable_tcp=yes\n", "disable_tcp=no\nenable_tls=yes\n");
        cfg.replace("loadmodule \"auth.so\"\n",
                    "loadmodule \"auth.so\"\nloadmodule \"tls.so\"\nmodparam(\"tls\", \"config\", \""
                        + m_dir.filePath(QStringLiteral("tls.cfg")).toUtf8()
                        + "\")\nloadmodule \"nathelper.so\"\n"
                          "modparam(\"nathelper\", \"received_avp\", \"$avp(RECEIVED)\")\n"
                          "modparam(\"registrar\", \"received_avp\", \"$avp(RECEIVED)\")\n");
        // As a provider runs it for phones behind routers: a binding made over a
        // connection from behind one keeps the address it came from, and calls
        // to it go back over that connection. A phone's first REGISTER over a
        // new connection carries its own private address (it learns the
        // router's from the answer and registers that right after); without
        // this, a call that comes between the two is sent to the private
        // address and never arrives.
        const QByteArray save = "        if (!save(\"location\", \"0x04\")) {\n";
        if (!cfg.contains(save))
            return fail(QStringLiteral("kamailio.cfg.in has changed: no save of the location"));
        // Over TCP and TLS, when nat_uac_test matches, the binding is rewritten to the address the
        // REGISTER came from before it is saved.
        cfg.replace(save, "        if (proto != UDP && nat_uac_test(\"19\")) {\n"
                          "            fix_nated_register();\n"
                          "        }\n"
                              + save);
    }
    cfg.replace(listen, listens);
    // The lab adds no extra routes, so the placeholder is emptied.
    cfg.replace("@ROUTES@", "");
    // Only the phone and peer users from the lab's constants get passwords.
    cfg.replace("@USERS@", QByteArray("    if ($au == \"") + PhoneUser + "\") { $var(pw) = \"" + PhonePassword
                               + "\"; }\n    if ($au == \"" + PeerUser + "\") { $var(pw) = \"" + PeerPassword
                               + "\"; }");
    static const QRegularExpression maxExpires(QStringLiteral("modparam\\(\"registrar\", \"max_expires\", \\d+\\)"));
    // QByteArray has no regular-expression replace, so the text passes through QString; without a
    // max_expires line it stays as it was.
    cfg = QString::fromUtf8(cfg)
              .replace(maxExpires,
                       QStringLiteral("modparam(\"registrar\", \"max_expires\", %1)").arg(m_options.registrarExpires))
              .toUtf8();
    const QString cfgPath = m_dir.filePath(QStringLiteral("kamailio.cfg"));
    if (!lab::writeFile(cfgPath, cfg))
        return fail(QStringLiteral("cannot write kamailio.cfg"));
    // A restart writes on in the same log.
    const qsizetype logged = registrarLog().size();
    if (!startIn(m_kamailio, providerNs(), QStringLiteral("kamailio"),
                 {QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"), cfgPath, QStringLiteral("-Y"),
                  m_dir.path(), QStringLiteral("-m"), m_options.tls ? QStringLiteral("64") : QStringLiteral("32"),
                  QStringLiteral("-M"), QStringLiteral("8")},
                 QStringLiteral("kamailio.log")))
        return false;
    // Ready once it logs its first worker; the peer's registration proves it.
    for (int i = 0; i < 50; ++i) {
        // Up to 50 checks 100 ms apart, about 5 s; a registrar still running without logging INFO
        // by then is still taken as started.
        if (registrarLog().mid(logged).contains(QStringLiteral("INFO")) || m_kamailio.state() == QProcess::NotRunning)
            break;
        lab::pause(100);
    }
    if (m_kamailio.state() == QProcess::NotRunning)
        return fail(QStringLiteral("kamailio ended:\n") + registrarLog().right(3000));
    return true;
}

bool NetLab::startBaresip()
{
    const QString home = m_dir.filePath(QStringLiteral("baresip"));
    if (!QDir().mkpath(home))
        return fail(QStringLiteral("cannot make %1").arg(home));
    // The peer speaks IPv6 only where the home has nothing else.
    const QByteArray address = providerHost().toLatin1();
    // ICE and SRTP modules load only when the options ask for them; the control port is on
    // loopback inside the provider namespace.
    const QByteArray config = "poll_method epoll\n"
                              "sip_listen "
                            + address + ':' + QByteArray::number(PeerPort)
                            + "\n"
                              "sip_transports udp\n"
                              "net_interface wan\n"
                              "call_local_timeout 120\n"
                              "audio_player alsa,default\n"
                              "audio_alert alsa,default\n"
                              "audio_source ausine,"
                            + QByteArray::number(PeerToneHz)
                            + "\n"
                              // The sine source runs at 48 kHz in stereo only; resampled to the codec.
                              "ausrc_srate 48000\n"
                              "ausrc_channels 2\n"
                              "audio_srate 8000-48000\n"
                              "rtp_ports 30000-40000\n"
                              "module_path /usr/lib/baresip/modules\n"
                              "module g711.so\n"
                              "module alsa.so\n"
                              "module ausine.so\n"
                              "module_app account.so\n"
                            + (m_options.peerIce ? QByteArray("module ice.so\n") : QByteArray())
                            + (m_options.tls ? QByteArray("module srtp.so\n") : QByteArray())
                            + "module_app menu.so\n"
                              "module_app ctrl_tcp.so\n"
                              "ctrl_tcp_listen 127.0.0.1:"
                            + QByteArray::number(PeerControlPort) + "\n";
    // The peer registers at the lab's registrar with auto or manual answering; ICE uses the lab's
    // STUN server, and with TLS the media must be SRTP.
    const QByteArray accounts =
        QByteArray("<sip:") + PeerUser + '@' + address + ':' + QByteArray::number(RegistrarPort)
        + ">;auth_pass=" + PeerPassword + (m_options.peerAnswers ? ";answermode=auto" : ";answermode=manual")
        + (m_options.peerIce ? ";medianat=ice;stunserver=stun:" + address + ':' + QByteArray::number(StunPort)
                             : QByteArray())
        + ";regint=3600;audio_codecs=PCMU,PCMA" + (m_options.tls ? QByteArray(";mediaenc=srtp-mand") : QByteArray())
        + "\n";
    if (!lab::writeFile(home + QStringLiteral("/config"), config)
        || !lab::writeFile(home + QStringLiteral("/accounts"), accounts)
        || !lab::writeFile(home + QStringLiteral("/contacts"), QByteArray()))
        return fail(QStringLiteral("cannot write the baresip configuration"));
    // stdbuf -oL makes baresip's output line-buffered, so its log shows each line as it is
    // written.
    if (!startIn(m_baresip, providerNs(), QStringLiteral("stdbuf"),
                 {QStringLiteral("-oL"), QStringLiteral("baresip"), QStringLiteral("-f"), home},
                 QStringLiteral("baresip.log")))
        return false;
    QString why;
    if (!m_peer.connectIn(providerNs(), PeerControlPort, &why))
        return fail(why + QStringLiteral("; its log ends: ")
                    + lab::readFile(m_dir.filePath(QStringLiteral("baresip.log"))).right(600));
    // Up to 100 checks 100 ms apart, about 10 s, for the registrar to log the peer's REGISTER.
    for (int i = 0; i < 100; ++i) {
        if (registrations(s(PeerUser)) > 0)
            return true;
        lab::pause(100);
    }
    return fail(QStringLiteral("the peer did not register:\n")
                + lab::readFile(m_dir.filePath(QStringLiteral("baresip.log"))).right(2000)
                + registrarLog().right(2000));
}

bool NetLab::startStun()
{
    // coturn as a plain STUN server (no relay, no users), or a TURN server too
    // with one user; no files outside the lab's folder.
    const QString dir = m_dir.path();
    // The relay range matches the provider's relay_in counter, 49152-49300.
    const QStringList mode = m_options.relay ? QStringList{QStringLiteral("--lt-cred-mech"),
                                                           QStringLiteral("--realm"),
                                                           QStringLiteral("netlab"),
                                                           QStringLiteral("--user"),
                                                           s(RelayUser) + QLatin1Char(':') + s(RelayPassword),
                                                           QStringLiteral("--relay-ip"),
                                                           s(ProviderAddress),
                                                           QStringLiteral("--min-port"),
                                                           QStringLiteral("49152"),
                                                           QStringLiteral("--max-port"),
                                                           QStringLiteral("49300")}
                                             : QStringList{QStringLiteral("--stun-only")};
    if (!startIn(m_stun, providerNs(), QStringLiteral("turnserver"),
                 QStringList{QStringLiteral("-n")} + mode
                     + QStringList{QStringLiteral("--no-cli"), QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"),
                                   QStringLiteral("--listening-ip"), s(ProviderAddress),
                                   QStringLiteral("--listening-port"), QString::number(StunPort),
                                   QStringLiteral("--db"), dir + QStringLiteral("/turndb"), QStringLiteral("--pidfile"),
                                   dir + QStringLiteral("/turnserver.pid"), QStringLiteral("--log-file"),
                                   QStringLiteral("stdout"), QStringLiteral("--simple-log")},
                 QStringLiteral("turnserver.log")))
        return false;
    // Ready once it answers a binding request (it takes a moment on a busy
    // machine): a phone started right after finds it answering.
    QString why;
    // The socket is made inside the provider namespace, so it reaches the STUN server's address
    // directly.
    const int fd = netns::socketIn(providerNs(), SOCK_DGRAM, &why);
    if (fd < 0)
        return fail(why);
    // A 20-byte STUN header: message type binding in the first two bytes, zero length, the fixed
    // cookie at bytes 4 to 7, and a transaction id left zero.
    QByteArray request(20, '\0');
    request[1] = 0x01;  // binding request
    const quint32 cookie = qToBigEndian<quint32>(0x2112A442);
    std::memcpy(request.data() + 4, &cookie, sizeof cookie);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(StunPort);
    ::inet_pton(AF_INET, ProviderAddress, &to.sin_addr);
    bool answered = false;
    // Up to 100 tries of 100 ms each, about 10 s, ending early if turnserver has ended. Any
    // datagram that arrives counts as an answer; it is neither read nor checked.
    for (int attempt = 0; attempt < 100 && !answered && m_stun.state() != QProcess::NotRunning; ++attempt) {
        ::sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        pollfd p{fd, POLLIN, 0};
        answered = ::poll(&p, 1, 100) > 0;
    }
    ::close(fd);
    return answered
        || fail(QStringLiteral("the STUN server does not answer:\n")
                + lab::readFile(m_dir.filePath(QStringLiteral("turnserver.log"))).right(2000));
}
