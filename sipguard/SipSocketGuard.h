#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;

// Stands at the door of the engine's SIP datagram socket, which liblinphone
// opens and reads itself. The engine reads at most one datagram each time it
// runs, so before it runs the guard looks at the datagram at the head of the
// socket's queue (MSG_PEEK): one from the account's server is left for the
// engine; anything else is read and dropped here, and counted. A stranger's
// request (but an ACK) is declined with a "403 Forbidden" sent back to the
// address and port it came from (ForbiddenReply), a few a second at most, so
// that a flood of requests never turns the phone into a reflector; responses,
// ACKs and anything malformed get nothing. Only the kernel's record of where a
// datagram came from is trusted, never what the sender wrote inside it.
//
// The server's datagrams are looked at too (SipDatagramCheck): one that is not a
// whole, well-formed SIP message is dropped before the engine's parser sees it,
// and a request for something the phone does not serve (a chat message, a
// subscription, a transfer...) is answered "405 Method Not Allowed" here and
// dropped, so that it never reaches engine code that is not set up for it.
//
// Of the server's requests, some are answered here and never reach the engine
// (SipDatagramCheck::Refusal): one with a line or a display name longer than the
// engine survives, or a session description it cannot read ("400 Bad Request"), an INVITE that would take over a call
// ("403 Forbidden", or "420 Bad Extension" with "Unsupported: replaces" when it
// requires that), and one whose Request-URI is not this phone's account or
// contact ("404 Not Found": relayed for another account, or to another host).
// ACKs are never answered, only dropped. The server's 2xx answer to the phone's
// INVITE that carries no session description is acknowledged here before the
// engine reads it (AckForAnswer): the engine would hang up before its own ACK.
//
// What the engine reads is what was checked: on the way in (rewriteRead(),
// called from the engine's read of the socket) folded headers are unfolded and
// headers with no value left out, so the engine's parser never sees a
// continuation line, nor an empty Subject.
//
// It also wakes the engine the moment a datagram arrives (a socket notifier), so
// the engine need not be polled fast while nothing happens, and it drains a
// flood of strangers' datagrams at a few microseconds each, so that the
// server's own traffic still gets through.
//
// Lives on the GUI thread, like the engine. The socket stays the engine's: the
// guard never closes it, and checks before each use that the descriptor still
// is the socket it found (the engine reopens its socket after a read error).
class SipSocketGuard final : public QObject {
    Q_OBJECT
public:
    struct Source {
        QHostAddress address;
        quint16 port = 0;
        bool operator==(const Source& o) const { return port == o.port && address.isEqual(o.address); }
    };

    explicit SipSocketGuard(QObject* parent = nullptr);
    ~SipSocketGuard() override;
    SipSocketGuard(const SipSocketGuard&) = delete;
    SipSocketGuard& operator=(const SipSocketGuard&) = delete;

    // Finds this process's UDP socket bound to that local port and watches it.
    bool attach(quint16 localPort);
    void detach();
    bool attached() const { return m_fd >= 0; }

    // Datagrams from these sources reach the engine; from now on nothing else does.
    void allow(const Source& source);
    // Requests (but ACKs) must name this user, at one of these hosts or at one of
    // this machine's own addresses, or they are answered 404. No user: no check.
    void acceptRequestsFor(const QByteArray& user);
    void addOwnHost(const QByteArray& host);
    bool addressedHere(QByteArrayView requestUri) const;

    // What the engine reads from the socket `fd` when that is a guarded socket:
    // the datagram it read (`size` bytes in `data`) rewritten in place into its
    // plain form (SipDatagramCheck::normalised()); returns the new size (never
    // larger). Any thread: the engine's reads go through here, the media's too
    // (which are left alone).
    static qsizetype rewriteRead(int fd, char* data, qsizetype size);
    bool filtering() const { return attached() && !m_allowed.isEmpty(); }

    enum class Head { Empty, Allowed };
    // Drops strangers' datagrams at the head of the queue until one that the
    // engine may read is there, or none is left.
    Head clearHead();

    quint64 refused() const { return m_refused; }
    // Of those, the requests declined with a "403 Forbidden".
    quint64 declined() const { return m_declined; }
    // The server's datagrams dropped as not well-formed, and its requests answered 405.
    quint64 malformed() const { return m_malformed; }
    quint64 unserved() const { return m_unserved; }
    // The server's requests answered here for one of the refusals above (400, 403, 404, 420).
    quint64 refusedRequests() const { return m_refusedRequests; }
    // Declines sent in one burst at most, and on average per second.
    static constexpr int DeclineBurst = 10;
    static constexpr int DeclinesPerSecond = 10;
    // The socket's receive buffer in bytes as the kernel reports it (0 when detached).
    int receiveBuffer() const;

signals:
    // Something waits on the socket: run the engine.
    void readable();

private:
    bool stillOurs() const;
    void noteRefused(const QHostAddress& from, quint16 port, bool invite);
    // Reads the stranger's datagram off the queue and, when it is a request and
    // the rate allows, declines it. True when a reply was sent.
    bool dropAndDecline(const void* from, unsigned fromLen);
    bool declineAllowed();
    void discardHead();
    void noteMalformed(const QHostAddress& from, quint16 port);
    void answerUnserved(QByteArrayView request, const void* from, unsigned fromLen, const QByteArray& method);
    // Answers the server's request with that status here (it never reaches the engine).
    void answerHere(QByteArrayView request, const void* from, unsigned fromLen, QByteArrayView status,
                    QByteArrayView extraHeader);
    void acknowledgeBodylessAnswer(QByteArrayView answer, const void* from, unsigned fromLen);

    int m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<Source> m_allowed;
    quint64 m_refused = 0;
    quint64 m_refusedSinceLog = 0;
    quint64 m_declined = 0;
    quint64 m_declinedSinceLog = 0;
    QByteArray m_datagram;  // the stranger's datagram being read
    QByteArray m_peeked;    // the datagram at the head of the queue, left there
    quint64 m_malformed = 0;
    quint64 m_unserved = 0;
    quint64 m_refusedRequests = 0;
    QByteArray m_ownUser;
    QList<QByteArray> m_ownHosts;
    QList<QByteArray> m_answerTags;  // the To tags of our latest answers: their ACKs stop here
    QByteArray m_lastAcknowledged;   // the answer last acknowledged, not twice while it waits
    QElapsedTimer m_lastMalformedLog;
    double m_declineTokens = DeclineBurst;
    QElapsedTimer m_declineClock;  // since the tokens were last topped up
    QElapsedTimer m_lastLog;
};
