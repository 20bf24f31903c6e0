/*
 * Finds the engine's UDP SIP socket among this process's open descriptors, then, on each
 * clearHead() call, peeks at the datagram at the head of its queue to decide whether the engine
 * may read it. A stranger's datagram is read off and perhaps declined. The server's is judged by
 * SipDatagramCheck and either dropped, answered here (405, 400, 403, 404, 420) or left for the
 * engine, with a bodyless 2xx to an INVITE acknowledged first. A mutex-held, process-wide list of
 * guarded descriptors lets the static rewriteRead() hand any thread the normalised datagram. All
 * replies but ACKs share one token bucket, and the To tags of answers sent here mark the ACKs to
 * drop.
 */
#include "sipguard/SipSocketGuard.h"

#include "sipguard/AckForAnswer.h"
#include "sipguard/ForbiddenReply.h"
#include "sipguard/SipDatagramCheck.h"

#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Warnings show by default; the debug and info lines below (socket watched, answers sent) appear
// only when the category is enabled.
Q_LOGGING_CATEGORY(lcSipGuard, "softphone.sipguard", QtWarningMsg)

namespace {

// Room for a burst of a few thousand datagrams while the GUI thread is busy.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
// The largest datagram read whole; anything longer is no message of the server's.
constexpr int kMaxDatagram = 65535;
// The To tags of the server's requests answered here, kept to know their ACKs.
constexpr qsizetype kAnswerTagsKept = 32;
// One line per this many milliseconds at most, however hard someone knocks.
constexpr qint64 kLogEveryMs = 5000;

// Three checks in turn: a socket at all, a datagram socket, then its bound local port in host
// order; any failing call, or a family other than IPv4 or IPv6, gives false.
bool isUdpSocketOnPort(int fd, quint16 port)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    int type = 0;
    socklen_t typeLen = sizeof(type);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_DGRAM)
        return false;
    sockaddr_storage local{};
    socklen_t localLen = sizeof(local);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
        return false;
    if (local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port) == port;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port) == port;
    return false;
}

// Entries of /proc/self/fd are descriptor numbers; names that are not wholly digits ("." and "..")
// and the listing's own descriptor are skipped. The first match in readdir order wins; -1 when
// none matches or the directory cannot be opened.
int findSocket(quint16 port)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        if (isUdpSocketOnPort(static_cast<int>(fd), port)) {
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The sockets whose reads are rewritten: those guards are attached to. Read
// from any thread (the media's reads pass by too), written on the GUI thread.
std::mutex& guardedLock()
{
    // Function-local statics come into being on first use from whichever thread, whatever order
    // files are initialised in.
    static std::mutex lock;
    return lock;
}
std::vector<int>& guardedSockets()
{
    static std::vector<int> fds;
    return fds;
}

// Keeps each descriptor at most once: adding a present one or removing an absent one changes
// nothing.
void setGuarded(int fd, bool guarded)
{
    const std::lock_guard<std::mutex> hold(guardedLock());
    std::vector<int>& fds = guardedSockets();
    const auto it = std::find(fds.begin(), fds.end(), fd);
    if (guarded && it == fds.end())
        fds.push_back(fd);
    else if (!guarded && it != fds.end())
        fds.erase(it);
}

bool isGuarded(int fd)
{
    const std::lock_guard<std::mutex> hold(guardedLock());
    const std::vector<int>& fds = guardedSockets();
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

// 64 random bits in lowercase hex, at most 16 digits (leading zeros are not written).
QByteArray newTag()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

}  // namespace

// Leaves the buffer untouched and returns `size` for a negative descriptor, an empty read, an
// unguarded socket or a datagram normalised() leaves as it is. Otherwise the plain form overwrites
// the start of the buffer; bytes past the returned size keep their old contents, so the caller
// must use that size. Example: a 300-byte datagram with one fold "\r\n  " (4 bytes) turned into
// one space comes back as 297.
qsizetype SipSocketGuard::rewriteRead(int fd, char* data, qsizetype size)
{
    if (fd < 0 || size <= 0 || !isGuarded(fd))
        return size;
    const std::optional<QByteArray> plain = SipDatagramCheck::normalised(QByteArrayView(data, size));
    // The size check keeps the copy inside the caller's buffer.
    if (!plain || plain->size() > size)
        return size;
    std::memcpy(data, plain->constData(), static_cast<size_t>(plain->size()));
    return plain->size();
}

SipSocketGuard::SipSocketGuard(QObject* parent) : QObject(parent) {}

// Taking the descriptor off the guarded list stops rewriteRead() from touching the engine's reads
// once the guard is gone; the socket is left open.
SipSocketGuard::~SipSocketGuard()
{
    detach();
}

// Any earlier attachment is dropped first, so one guard watches one socket; the port is kept so
// stillOurs() can check the descriptor again later.
bool SipSocketGuard::attach(quint16 localPort)
{
    detach();
    const int fd = findSocket(localPort);
    if (fd < 0) {
        qCWarning(lcSipGuard) << "the engine's SIP socket on port" << localPort << "was not found";
        return false;
    }
    m_fd = fd;
    m_port = localPort;
    setGuarded(m_fd, true);
    // Privileged processes may go past the system's limit; others get what it allows.
    const int wanted = kReceiveBuffer;
    // The forced size needs privilege; on failure the ordinary option is tried, which the kernel
    // caps at its limit. Neither result is checked: receiveBuffer() shows what was granted.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof(wanted)) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SipSocketGuard::readable);
    qCDebug(lcSipGuard) << "watching the SIP socket on port" << localPort << "receive buffer" << receiveBuffer();
    return true;
}

// The notifier goes first so no activation arrives for a descriptor no longer guarded; allowed
// sources, counters and tags stay. A second call finds m_fd at -1 and only resets nothing.
void SipSocketGuard::detach()
{
    m_notifier.reset();
    if (m_fd >= 0)
        setGuarded(m_fd, false);
    m_fd = -1;
}

// A descriptor number the engine closed and reused for something else fails here, unless it is
// again a UDP socket on the same port.
bool SipSocketGuard::stillOurs() const
{
    return m_fd >= 0 && isUdpSocketOnPort(m_fd, m_port);
}

void SipSocketGuard::allow(const Source& source)
{
    if (!m_allowed.contains(source))
        m_allowed.append(source);
}

void SipSocketGuard::acceptRequestsFor(const QByteArray& user)
{
    m_ownUser = user;
}

void SipSocketGuard::addOwnHost(const QByteArray& host)
{
    if (!host.isEmpty() && !m_ownHosts.contains(host))
        m_ownHosts.append(host);
}

// With no user set every request passes. The host list is rebuilt from the interfaces on each
// call, so addresses gained after attach() count.
bool SipSocketGuard::addressedHere(QByteArrayView requestUri) const
{
    if (m_ownUser.isEmpty())
        return true;
    // The account's server by name or address, the contact the server was given,
    // and this machine's addresses (the contact the engine registered has one).
    QList<QByteArray> hosts = m_ownHosts;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        hosts.append(a.toString().toLatin1());
    return SipDatagramCheck::addressedTo(requestUri, m_ownUser, hosts);
}

int SipSocketGuard::receiveBuffer() const
{
    int size = 0;
    socklen_t len = sizeof(size);
    // 0 both when detached and when the query fails.
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, &len) != 0)
        return 0;
    return size;
}

// Each pass peeks without removing. Every datagram judged unfit is taken off the queue and the
// loop goes on; Allowed returns with the fit one still queued for the engine, Empty when nothing
// is queued.
SipSocketGuard::Head SipSocketGuard::clearHead()
{
    if (m_fd < 0)
        return Head::Empty;
    for (;;) {
        m_peeked.resize(kMaxDatagram);
        sockaddr_storage from{};
        socklen_t fromLen = sizeof(from);
        // MSG_TRUNC makes n the datagram's real length even when it is longer than the buffer, so
        // n above kMaxDatagram marks one that was cut short.
        const ssize_t n = ::recvfrom(m_fd, m_peeked.data(), static_cast<size_t>(m_peeked.size()),
                                     MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // EINTR retries; EAGAIN means an empty queue. On any other error a descriptor that is
        // still the UDP socket on our port is reported Allowed, so the engine's own read meets the
        // error.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Head::Empty;
            // Not a socket we know any more (the engine reopened it): let the
            // engine find out; the owner attaches again.
            if (!stillOurs()) {
                detach();
                return Head::Empty;
            }
            return Head::Allowed;
        }
        const QHostAddress address(reinterpret_cast<const sockaddr*>(&from));
        const quint16 port = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&from)->sin6_port)
                                                        : ntohs(reinterpret_cast<const sockaddr_in*>(&from)->sin_port);
        bool known = m_allowed.isEmpty();  // no server yet: nothing to tell apart
        for (const Source& s : std::as_const(m_allowed))
            known = known || (s.port == port && s.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4));
        if (!known) {
            // A stranger's: take it off the queue, declined or dropped.
            if (dropAndDecline(&from, fromLen))
                ++m_declinedSinceLog;
            // The INVITE flag chooses only the wording of the log line.
            noteRefused(address, port, n >= 7 && qstrncmp(m_peeked.constData(), "INVITE ", 7) == 0);
            continue;
        }
        // The server's (or anyone's before the server is known): only a whole,
        // well-formed message reaches the engine's parser, and only a request the
        // phone serves reaches the engine at all.
        const SipDatagramCheck::Verdict verdict =
            n <= kMaxDatagram
                ? SipDatagramCheck::inspect(QByteArrayView(m_peeked.constData(), static_cast<qsizetype>(n)))
                : SipDatagramCheck::Verdict{};
        if (verdict.kind == SipDatagramCheck::Kind::Malformed) {
            discardHead();
            noteMalformed(address, port);
            continue;
        }
        // Here n is at most kMaxDatagram, so the view stays inside m_peeked; it holds until the
        // next pass resizes and refills the buffer.
        const QByteArrayView datagram(m_peeked.constData(), static_cast<qsizetype>(n));
        if (verdict.kind == SipDatagramCheck::Kind::Request && !SipDatagramCheck::served(verdict.method)) {
            discardHead();
            answerUnserved(datagram, &from, fromLen, verdict.method);
            continue;
        }
        // The ACK of an answer of ours is ours: the engine never saw its INVITE
        // (and would answer the ACK, which no one may).
        if (verdict.method == "ACK" && !verdict.toTag.isEmpty() && m_answerTags.contains(verdict.toTag)) {
            discardHead();
            continue;
        }
        if (verdict.kind == SipDatagramCheck::Kind::Request) {
            using R = SipDatagramCheck::Refusal;
            QByteArrayView status;
            QByteArrayView extra;
            switch (verdict.refusal) {
            case R::TooLong:
            case R::BadSessionDescription:
                status = "400 Bad Request";
                break;
            case R::Replaces:
                // The phone offers no transfer and no one may take over a call
                // (RFC 3891 3: a replacement not authorised is answered 403).
                status = "403 Forbidden";
                break;
            case R::RequiresReplaces:
                status = "420 Bad Extension";
                extra = "Unsupported: replaces";
                break;
            // A request without a refusal is still answered 404 when its Request-URI is not this
            // phone's; responses skip this whole block.
            case R::None:
                if (!addressedHere(verdict.requestUri))
                    status = "404 Not Found";
                break;
            }
            if (!status.isEmpty()) {
                discardHead();
                // An ACK with any status set is dropped unanswered.
                if (verdict.method != "ACK")  // never answered: dropped
                    answerHere(datagram, &from, fromLen, status, extra);
                continue;
            }
        }
        // The ACK is sent, yet the answer itself is still left for the engine to read.
        if (verdict.kind == SipDatagramCheck::Kind::Response && verdict.status >= 200 && verdict.status < 300
            && verdict.method == "INVITE" && !verdict.hasBody)
            acknowledgeBodylessAnswer(datagram, &from, fromLen);
        return Head::Allowed;
    }
}

// One byte read with MSG_TRUNC removes the whole datagram whatever its length; only EINTR retries,
// so an empty queue just ends it.
void SipSocketGuard::discardHead()
{
    char sink = 0;
    while (::recv(m_fd, &sink, sizeof(sink), MSG_DONTWAIT | MSG_TRUNC) < 0 && errno == EINTR) {
    }
}

// Every drop is counted, but a line is written at most once per kLogEveryMs; the timer starts only
// when a line is written, so the first drop is always logged. V4-mapped senders print as plain
// IPv4.
void SipSocketGuard::noteMalformed(const QHostAddress& from, quint16 port)
{
    ++m_malformed;
    if (m_lastMalformedLog.isValid() && m_lastMalformedLog.elapsed() < kLogEveryMs)
        return;
    m_lastMalformedLog.start();
    bool v4 = false;
    const quint32 ip4 = from.toIPv4Address(&v4);
    qCWarning(lcSipGuard, "dropped a datagram from %s:%u that is not a well-formed SIP message (%llu so far)",
              qPrintable((v4 ? QHostAddress(ip4) : from).toString()), static_cast<unsigned>(port),
              static_cast<unsigned long long>(m_malformed));
}

// Every unserved request is counted and logged; a reply goes out only while a token is left and
// ForbiddenReply builds one within MaxRequest.
void SipSocketGuard::answerUnserved(QByteArrayView request, const void* from, unsigned fromLen,
                                    const QByteArray& method)
{
    ++m_unserved;
    qCInfo(lcSipGuard) << "answered a" << method << "request the phone does not serve with 405";
    if (!declineAllowed())
        return;
    const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const std::optional<QByteArray> reply = ForbiddenReply::answer(
        request, tag, "405 Method Not Allowed", SipDatagramCheck::AllowHeader, ForbiddenReply::MaxRequest);
    if (!reply)
        return;
    // The token is spent once a reply is built, whether or not sendto succeeds.
    m_declineTokens -= 1;
    ::sendto(m_fd, reply->constData(), static_cast<size_t>(reply->size()), MSG_DONTWAIT | MSG_NOSIGNAL,
             static_cast<const sockaddr*>(from), static_cast<socklen_t>(fromLen));
}

void SipSocketGuard::answerHere(QByteArrayView request, const void* from, unsigned fromLen, QByteArrayView status,
                                QByteArrayView extraHeader)
{
    ++m_refusedRequests;
    // With no CRLF, the first 120 bytes of the datagram stand in for the request line.
    const qsizetype firstLine = request.indexOf("\r\n");
    // The request line alone, cut short: it names the number called, never a secret.
    qCInfo(lcSipGuard) << "answered" << status.toByteArray() << "to"
                       << request
                              .first(firstLine < 0 ? qMin<qsizetype>(request.size(), 120)
                                                   : qMin<qsizetype>(firstLine, 120))
                              .toByteArray();
    if (!declineAllowed())
        return;
    const QByteArray tag = newTag();
    const std::optional<QByteArray> reply = ForbiddenReply::answer(request, tag, status, extraHeader, kMaxDatagram);
    if (!reply)
        return;  // an ACK, never answered
    // Tags are recorded only for replies built; past 32 the oldest is dropped, so the 33rd answer
    // forgets the ACK of the first.
    m_answerTags.append(tag);
    if (m_answerTags.size() > kAnswerTagsKept)
        m_answerTags.removeFirst();
    m_declineTokens -= 1;
    ::sendto(m_fd, reply->constData(), static_cast<size_t>(reply->size()), MSG_DONTWAIT | MSG_NOSIGNAL,
             static_cast<const sockaddr*>(from), static_cast<socklen_t>(fromLen));
}

// clearHead() peeks the same answer on every pass until the engine reads it; comparing whole bytes
// with the last one acknowledged sends its ACK once. These ACKs spend no tokens.
void SipSocketGuard::acknowledgeBodylessAnswer(QByteArrayView answer, const void* from, unsigned fromLen)
{
    // The same answer is looked at again until the engine has read it: one ACK.
    if (answer == m_lastAcknowledged)
        return;
    const std::optional<QByteArray> ack = AckForAnswer::build(answer, newTag());
    if (!ack)
        return;
    // Recorded only once an ACK was built, so an answer AckForAnswer rejects is tried again on the
    // next pass.
    m_lastAcknowledged = answer.toByteArray();
    qCInfo(lcSipGuard) << "acknowledged an answer without a session description before the engine ends the call";
    ::sendto(m_fd, ack->constData(), static_cast<size_t>(ack->size()), MSG_DONTWAIT | MSG_NOSIGNAL,
             static_cast<const sockaddr*>(from), static_cast<socklen_t>(fromLen));
}

// Token bucket: tokens start at DeclineBurst, and the first call only starts the clock. Later
// calls add DeclinesPerSecond per second elapsed, capped at DeclineBurst; restarting the clock
// keeps time from counting twice. Example: 0.3 tokens and 70 ms later gives 0.3 + 0.7 = 1.0, so
// one reply is allowed.
bool SipSocketGuard::declineAllowed()
{
    if (!m_declineClock.isValid()) {
        m_declineClock.start();
        return m_declineTokens >= 1;
    }
    const qint64 ms = m_declineClock.restart();
    m_declineTokens =
        qMin<double>(DeclineBurst, m_declineTokens + static_cast<double>(ms) * DeclinesPerSecond / 1000.0);
    return m_declineTokens >= 1;
}

// Over the rate the datagram is discarded unread. Otherwise one byte beyond MaxRequest is read,
// and MSG_TRUNC reports the full length, so anything larger is already off the queue and gets no
// reply and costs no token.
bool SipSocketGuard::dropAndDecline(const void* from, unsigned fromLen)
{
    if (!declineAllowed()) {
        // Over the rate: read nothing of it, answer nothing.
        char sink = 0;
        while (::recv(m_fd, &sink, sizeof(sink), MSG_DONTWAIT | MSG_TRUNC) < 0 && errno == EINTR) {
        }
        return false;
    }
    // One byte more than a request may have, to tell an oversized one.
    m_datagram.resize(ForbiddenReply::MaxRequest + 1);
    ssize_t n = -1;
    do {
        n = ::recv(m_fd, m_datagram.data(), static_cast<size_t>(m_datagram.size()), MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || n > ForbiddenReply::MaxRequest)
        return false;
    const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const std::optional<QByteArray> reply =
        ForbiddenReply::build(QByteArrayView(m_datagram.constData(), static_cast<qsizetype>(n)), tag);
    if (!reply)
        return false;
    // A failed send has still spent its token and is not counted as declined.
    m_declineTokens -= 1;
    if (::sendto(m_fd, reply->constData(), static_cast<size_t>(reply->size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                 static_cast<const sockaddr*>(from), static_cast<socklen_t>(fromLen))
        < 0)
        return false;
    ++m_declined;
    return true;
}

// Totals always grow; a line is written at most once per kLogEveryMs, and the since-last-report
// counters reset only then, so each line covers everything since the one before, including the
// current datagram.
void SipSocketGuard::noteRefused(const QHostAddress& from, quint16 port, bool invite)
{
    ++m_refused;
    ++m_refusedSinceLog;
    if (m_lastLog.isValid() && m_lastLog.elapsed() < kLogEveryMs)
        return;
    bool v4 = false;
    const quint32 ip4 = from.toIPv4Address(&v4);
    const QString source = (v4 ? QHostAddress(ip4) : from).toString() + QLatin1Char(':') + QString::number(port);
    if (invite)
        qCWarning(lcSipGuard,
                  "refused a call from %s: not the account's server (%llu datagrams refused since the last report, "
                  "%llu of them answered \"403 Forbidden\")",
                  qPrintable(source), static_cast<unsigned long long>(m_refusedSinceLog),
                  static_cast<unsigned long long>(m_declinedSinceLog));
    else
        qCWarning(lcSipGuard,
                  "refused %llu datagrams that did not come from the account's server (%llu of them answered "
                  "\"403 Forbidden\"), the last from %s",
                  static_cast<unsigned long long>(m_refusedSinceLog),
                  static_cast<unsigned long long>(m_declinedSinceLog), qPrintable(source));
    m_refusedSinceLog = 0;
    m_declinedSinceLog = 0;
    m_lastLog.start();
}
