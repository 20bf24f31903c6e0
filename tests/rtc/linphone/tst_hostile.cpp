// The real engine behind its socket's guard, against what an odd or hostile
// caller can make the account's server relay: overlong names, a call taken over
// (Replaces), a transfer, requests for another account, folded headers, and an
// answer without a session description. The lab is a scripted stand-in for the
// account's server on 127.0.0.1 (registrar and proxy in one socket): only the
// server's address reaches the engine, and a real registrar would neither relay
// nor write most of these, so the stand-in writes them exactly as a broken or
// hostile path would deliver them, and sees every answer the phone sends. One
// lab and one registered engine serve every row. Runs under with-pulse.sh.
#include "phone/ProvisioningProfile.h"
#include "rtc/IRTCClientProvisioning.h"
#include "rtc/IRTCSession.h"
#include "rtc/linphone/LinphoneClient.h"

#include <linphone++/linphone.hh>

#include <QRandomGenerator>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <optional>

namespace {

constexpr int kWait = 15000;
constexpr const char* kUser = "1001";
constexpr const char* kCaller = "2002";

// One header's value (the first of that name, full name only, unfolded as sent).
QByteArray header(const QByteArray& message, const QByteArray& name)
{
    for (const QByteArray& line : message.left(message.indexOf("\r\n\r\n")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

int statusOf(const QByteArray& message)
{
    return message.startsWith("SIP/2.0 ") ? message.mid(8, 3).toInt() : 0;
}

QByteArray methodOf(const QByteArray& message)
{
    return message.startsWith("SIP/2.0 ") ? QByteArray() : message.left(message.indexOf(' '));
}

QByteArray token()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// The account's server as the phone sees it: answers REGISTER with 200 at once,
// sends what a test writes from its own address and port, keeps everything the
// phone sends, acknowledges every final answer to an INVITE it sent, and answers
// the phone's BYEs.
class StandInServer {
public:
    StandInServer()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { read(); });
    }

    quint16 port() const { return m_socket.localPort(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    QByteArray address() const { return hostPort().toLatin1(); }
    quint16 phonePort() const { return m_phonePort; }
    // The contact the phone registered ("sip:1001@127.0.0.1:port...").
    QByteArray contact() const { return m_contact; }
    const QList<QByteArray>& received() const { return m_received; }

    void send(const QByteArray& datagram) { m_socket.writeDatagram(datagram, QHostAddress::LocalHost, m_phonePort); }

    // A request as this server relays it to the phone; `extra` are whole header
    // lines with their CRLF. An INVITE sent so is remembered for its ACK.
    QByteArray request(const QByteArray& method, const QByteArray& requestUri, const QByteArray& callId,
                       const QByteArray& from, const QByteArray& to, int cseq, const QByteArray& extra = {},
                       const QByteArray& body = {})
    {
        QByteArray m = method + ' ' + requestUri + " SIP/2.0\r\n";
        m += "Via: SIP/2.0/UDP " + address() + ";rport;branch=z9hG4bK" + token() + "\r\n";
        m += "Max-Forwards: 70\r\n";
        m += "From: " + from + "\r\n";
        m += "To: " + to + "\r\n";
        m += "Call-ID: " + callId + "\r\n";
        m += "CSeq: " + QByteArray::number(cseq) + ' ' + method + "\r\n";
        m += "Contact: <sip:" + QByteArray(kCaller) + '@' + address() + ">\r\n";
        m += extra;
        if (!body.isEmpty())
            m += "Content-Type: application/sdp\r\n";
        m += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (method == "INVITE")
            m_invites[callId] = m;
        return m;
    }

    // What the phone sent with that Call-ID: its answers' codes, its requests' methods.
    QList<int> statuses(const QByteArray& callId) const
    {
        QList<int> codes;
        for (const QByteArray& m : m_received)
            if (header(m, "Call-ID") == callId && statusOf(m) > 0)
                codes.append(statusOf(m));
        return codes;
    }
    QByteArrayList methods(const QByteArray& callId) const
    {
        QByteArrayList list;
        for (const QByteArray& m : m_received)
            if (header(m, "Call-ID") == callId && !methodOf(m).isEmpty())
                list.append(methodOf(m));
        return list;
    }
    std::optional<QByteArray> response(const QByteArray& callId, int status) const
    {
        for (const QByteArray& m : m_received)
            if (header(m, "Call-ID") == callId && statusOf(m) == status)
                return m;
        return std::nullopt;
    }
    std::optional<QByteArray> requestFromPhone(const QByteArray& method) const
    {
        for (auto it = m_received.crbegin(); it != m_received.crend(); ++it)
            if (methodOf(*it) == method)
                return *it;
        return std::nullopt;
    }

    // The answer of a proxy to a request of the phone: Via, From, To (with our
    // tag), Call-ID and CSeq copied.
    QByteArray answer(const QByteArray& request, const QByteArray& status, const QByteArray& toTag,
                      const QByteArray& extra = {}, const QByteArray& body = {}) const
    {
        QByteArray m = "SIP/2.0 " + status + "\r\n";
        for (const QByteArray& line : request.left(request.indexOf("\r\n\r\n")).split('\n'))
            if (line.startsWith("Via:"))
                m += line.trimmed() + "\r\n";
        m += "From: " + header(request, "From") + "\r\n";
        QByteArray to = header(request, "To");
        if (!to.contains(";tag=") && !toTag.isEmpty())
            to += ";tag=" + toTag;
        m += "To: " + to + "\r\nCall-ID: " + header(request, "Call-ID") + "\r\nCSeq: " + header(request, "CSeq")
           + "\r\n" + extra;
        if (!body.isEmpty())
            m += "Content-Type: application/sdp\r\n";
        m += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        return m;
    }

private:
    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 fromPort = 0;
            QByteArray d(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
            m_socket.readDatagram(d.data(), d.size(), &from, &fromPort);
            if (d.trimmed().isEmpty())
                continue;  // keep-alives
            m_received.append(d);
            const QByteArray method = methodOf(d);
            if (method == "REGISTER") {
                m_phonePort = fromPort;
                QByteArray c = header(d, "Contact");
                m_contact = c.mid(c.indexOf('<') + 1, c.indexOf('>') - c.indexOf('<') - 1);
                send(answer(d, "200 OK", token(), "Contact: " + c + ";expires=3600\r\n"));
            } else if (method == "BYE" || method == "CANCEL") {
                send(answer(d, "200 OK", token()));
            } else if (statusOf(d) >= 200 && header(d, "CSeq").endsWith("INVITE")) {
                acknowledge(d);
            }
        }
    }

    void acknowledge(const QByteArray& response)
    {
        const QByteArray callId = header(response, "Call-ID");
        const QByteArray invite = m_invites.value(callId);
        if (invite.isEmpty())
            return;  // an answer to the phone's own INVITE: its ACK is the phone's
        const QByteArray cseq = header(response, "CSeq");
        const int n = cseq.left(cseq.indexOf(' ')).toInt();
        QByteArray ack = "ACK " + invite.left(invite.indexOf("\r\n")).split(' ').at(1) + " SIP/2.0\r\n";
        // A failure's ACK belongs to the INVITE's transaction, a success's is new.
        ack += statusOf(response) >= 300 ? "Via: " + header(invite, "Via") + "\r\n"
                                         : "Via: SIP/2.0/UDP " + address() + ";rport;branch=z9hG4bK" + token() + "\r\n";
        ack += "Max-Forwards: 70\r\nFrom: " + header(invite, "From") + "\r\nTo: " + header(response, "To")
             + "\r\nCall-ID: " + callId + "\r\nCSeq: " + QByteArray::number(n) + " ACK\r\nContent-Length: 0\r\n\r\n";
        send(ack);
    }

    QUdpSocket m_socket;
    quint16 m_phonePort = 0;
    QByteArray m_contact;
    QList<QByteArray> m_received;
    QHash<QByteArray, QByteArray> m_invites;  // by Call-ID
};

// A session description the engine can use (PCMU on a port nobody reads).
QByteArray offer()
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio 40000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n";
}

}  // namespace

class tst_Hostile : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInServer> server;
    std::unique_ptr<LinphoneClient> engine;
    std::shared_ptr<rtc::IRTCProfile> profile;
    QList<rtc::Event> events;

    // The sessions' events since the row began.
    QList<rtc::Event> sessionEvents(rtc::SessionState state) const
    {
        QList<rtc::Event> found;
        for (const rtc::Event& e : events)
            if (e.type == rtc::EventType::SessionStateChange && e.sessionState == state)
                found.append(e);
        return found;
    }
    // The end of that session (a row's own: an earlier row's may arrive late).
    QList<rtc::Event> endsOf(const std::shared_ptr<rtc::IRTCSession>& session) const
    {
        QList<rtc::Event> found;
        for (const rtc::Event& e : sessionEvents(rtc::SessionState::Disconnected))
            if (e.session == session)
                found.append(e);
        return found;
    }
    QByteArray toPhone() const { return "<sip:" + QByteArray(kUser) + '@' + server->address() + '>'; }
    QByteArray fromCaller(const QByteArray& display = {}) const
    {
        return (display.isEmpty() ? QByteArray() : display + ' ') + "<sip:" + QByteArray(kCaller) + '@'
             + server->address() + ">;tag=" + token();
    }
    // An INVITE to the phone's registered contact, answered by the phone when `answer`.
    std::shared_ptr<rtc::IRTCSession> connectedCall(QByteArray& callId, QByteArray& from, QByteArray& to)
    {
        callId = token() + "@stand-in";
        from = fromCaller("\"Caller\"");
        server->send(server->request("INVITE", server->contact(), callId, from, toPhone(), 1, {}, offer()));
        if (!QTest::qWaitFor([&] { return !sessionEvents(rtc::SessionState::Incoming).isEmpty(); }, kWait))
            return nullptr;
        std::shared_ptr<rtc::IRTCSession> session = sessionEvents(rtc::SessionState::Incoming).constFirst().session;
        session->Answer();
        if (!QTest::qWaitFor([&] { return server->response(callId, 200).has_value(); }, kWait))
            return nullptr;
        to = header(*server->response(callId, 200), "To");
        if (!QTest::qWaitFor([&] { return !sessionEvents(rtc::SessionState::Connected).isEmpty(); }, kWait))
            return nullptr;
        return session;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through with-pulse.sh");
        server = std::make_unique<StandInServer>();
        LinphoneClient::Options o;
        o.iterateMs = 10;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.traceSip = qEnvironmentVariableIntValue("SOFTPHONE_ENGINE_VERBOSE") != 0;
        o.verbose = o.traceSip;
        engine = std::make_unique<LinphoneClient>(o);
        QCOMPARE(engine->Initialize(), rtc::result::Ok);
        engine->setEventHandler([this](const rtc::Event& e) { events.append(e); });
        QCOMPARE(
            engine->put_EventFilter(rtc::eventfilter::RegistrationStateChange | rtc::eventfilter::SessionStateChange),
            rtc::result::Ok);
        QCOMPARE(engine->put_ListenForIncomingSessions(rtc::ListenMode::Listen), rtc::result::Ok);
        QCOMPARE(engine->provisioning()->CreateProfile(
                     profile::build(QString::fromLatin1(kUser), QStringLiteral("pw"), server->hostPort()), profile),
                 rtc::result::Ok);
        QCOMPARE(engine->provisioning()->EnableProfile(profile, rtc::RegisterAll), rtc::result::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(engine->core()->getDefaultAccount()
                                     && engine->core()->getDefaultAccount()->getState()
                                            == linphone::RegistrationState::Ok,
                                 kWait);
        QVERIFY(!server->contact().isEmpty());
    }

    void init() { events.clear(); }

    // No row leaves a call behind, and the engine still lives.
    void cleanup()
    {
        if (const auto call = engine->currentCall())
            call->terminate();
        QTRY_COMPARE_WITH_TIMEOUT(engine->core()->getCallsNb(), 0, kWait);
        QCOMPARE(engine->core()->getDefaultAccount()->getState(), linphone::RegistrationState::Ok);
    }

    void cleanupTestCase()
    {
        engine.reset();
        server.reset();
    }

    // Any user of the service may write any display name. One the engine copes
    // with rings; a longer one is refused with an answer (the caller is not left
    // retrying), never handed to the engine, which crashed on 1,500 characters.
    void longDisplayNames_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("rings");
        QTest::newRow("256 characters") << QByteArray(256, 'a') << true;
        QTest::newRow("256 quoted, with blanks and escapes")
            << "\"" + QByteArray(120, 'b') + " \\\"" + QByteArray(130, 'c') + "\"" << true;
        QTest::newRow("256 in UTF-8") << "\"" + QString(254, QChar(0x00e9)).toUtf8() + "\"" << true;
        QTest::newRow("257 characters") << QByteArray(257, 'a') << false;
        // The engine itself crashed from 1,000 characters on.
        QTest::newRow("1,000 characters") << QByteArray(1000, 'a') << false;
        QTest::newRow("1,500 characters") << QByteArray(1500, 'a') << false;
        QTest::newRow("1,500 quoted") << "\"" + QByteArray(1500, 'q') + "\"" << false;
        QTest::newRow("2,000 in UTF-8") << "\"" + QString(2000, QChar(0x00e9)).toUtf8() + "\"" << false;
    }
    void longDisplayNames()
    {
        QFETCH(QByteArray, display);
        QFETCH(bool, rings);
        const QByteArray callId = token() + "@stand-in";
        server->send(
            server->request("INVITE", server->contact(), callId, fromCaller(display), toPhone(), 1, {}, offer()));
        if (rings) {
            QTRY_VERIFY_WITH_TIMEOUT(!sessionEvents(rtc::SessionState::Incoming).isEmpty(), kWait);
            QCOMPARE(sessionEvents(rtc::SessionState::Incoming)
                         .constFirst()
                         .session->Terminate(rtc::TerminateReason::Reject),
                     rtc::result::Ok);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!server->statuses(callId).isEmpty(), kWait);
        QCOMPARE(server->statuses(callId), QList<int>{400});
        QVERIFY(!QTest::qWaitFor([&] { return !sessionEvents(rtc::SessionState::Incoming).isEmpty(); }, 500));
    }

    // A session description without an origin line crashed the engine while it
    // read the offer: refused, the phone lives on.
    void offerWithoutOriginIsRefused()
    {
        const QByteArray callId = token() + "@stand-in";
        QByteArray sdp = offer();
        sdp.replace("o=- 1 1 IN IP4 127.0.0.1\r\n", "");
        server->send(server->request("INVITE", server->contact(), callId, fromCaller(), toPhone(), 1, {}, sdp));
        QTRY_VERIFY_WITH_TIMEOUT(!server->statuses(callId).isEmpty(), kWait);
        QCOMPARE(server->statuses(callId), QList<int>{400});
        QVERIFY(!QTest::qWaitFor([&] { return !sessionEvents(rtc::SessionState::Incoming).isEmpty(); }, 500));
    }

    // A display name the engine would not survive, in a second call while one is
    // connected: refused, and the call goes on.
    void longDisplayNameDuringACall()
    {
        QByteArray callId, from, to;
        const std::shared_ptr<rtc::IRTCSession> session = connectedCall(callId, from, to);
        QVERIFY(session);
        const QByteArray second = token() + "@stand-in";
        server->send(server->request("INVITE", server->contact(), second, fromCaller(QByteArray(1500, 'a')), toPhone(),
                                     1, {}, offer()));
        QTRY_COMPARE_WITH_TIMEOUT(server->statuses(second), QList<int>{400}, kWait);
        QTest::qWait(500);
        rtc::SessionState state = rtc::SessionState::Idle;
        QCOMPARE(session->get_State(state), rtc::result::Ok);
        QCOMPARE(state, rtc::SessionState::Connected);
        QVERIFY(!server->methods(callId).contains("BYE"));
    }

    // A caller who learnt the call's Call-ID and tags cannot take it over, nor
    // send it elsewhere: the phone offers no transfer. The call the person has
    // goes on untouched, and the intruder is told no.
    void takeOverOfTheCurrentCall_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answerHeader");
        QTest::newRow("INVITE with Replaces") << QByteArray("INVITE") << QByteArray() << 403 << QByteArray();
        QTest::newRow("INVITE that requires Replaces")
            << QByteArray("INVITE") << QByteArray("Require: replaces\r\n") << 420 << QByteArray("Unsupported");
        QTest::newRow("REFER within the call") << QByteArray("REFER") << QByteArray() << 405 << QByteArray("Allow");
    }
    void takeOverOfTheCurrentCall()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, extra);
        QFETCH(int, status);
        QFETCH(QByteArray, answerHeader);
        QByteArray callId, from, to;
        const std::shared_ptr<rtc::IRTCSession> session = connectedCall(callId, from, to);
        QVERIFY(session);
        const QByteArray fromTag = from.mid(from.indexOf(";tag=") + 5);
        const QByteArray toTag = to.mid(to.indexOf(";tag=") + 5);

        QByteArray intruder;
        QByteArray intruderCallId;
        if (method == "INVITE") {
            intruderCallId = token() + "@intruder";
            extra += "Replaces: " + callId + ";to-tag=" + toTag + ";from-tag=" + fromTag + "\r\n";
            intruder = server->request("INVITE", server->contact(), intruderCallId, fromCaller("\"Intruder\""),
                                       toPhone(), 1, extra, offer());
        } else {
            // Within the call's own dialog, as the far end would send it.
            intruderCallId = callId;
            intruder = server->request("REFER", server->contact(), callId, from, to, 7,
                                       "Refer-To: <sip:3003@" + server->address() + ">\r\n");
        }
        const qsizetype before = server->statuses(intruderCallId).size();
        server->send(intruder);
        QTRY_VERIFY_WITH_TIMEOUT(server->statuses(intruderCallId).size() > before, kWait);
        const QByteArray reply = [&] {
            for (auto it = server->received().crbegin(); it != server->received().crend(); ++it)
                if (header(*it, "Call-ID") == intruderCallId && statusOf(*it) >= 300
                    && header(*it, "CSeq").endsWith(method))
                    return *it;
            return QByteArray();
        }();
        QCOMPARE(statusOf(reply), status);
        if (!answerHeader.isEmpty())
            QVERIFY2(!header(reply, answerHeader).isEmpty(), reply.constData());
        if (status == 420)
            QCOMPARE(header(reply, "Unsupported"), QByteArray("replaces"));

        QTest::qWait(500);
        rtc::SessionState state = rtc::SessionState::Idle;
        QCOMPARE(session->get_State(state), rtc::result::Ok);
        QCOMPARE(state, rtc::SessionState::Connected);
        QVERIFY(endsOf(session).isEmpty());
        QCOMPARE(sessionEvents(rtc::SessionState::Incoming).size(), 1);
        // The intruder's ACK (for its refusal) is dropped too, never answered.
        QVERIFY(!server->statuses(intruderCallId).contains(405) || method == "REFER");
        QVERIFY(!server->methods(callId).contains("BYE"));
        QCOMPARE(engine->core()->getCallsNb(), 1);
    }

    // Requests the server relays for another account, or for an address that is
    // not this phone's, are not this phone's calls.
    void requestForSomeoneElse_data()
    {
        QTest::addColumn<QByteArray>("requestUri");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("another account of the server")
            << QByteArray("sip:1235@%server%") << QByteArray("<sip:1235@%server%>");
        QTest::newRow("another account at our address")
            << QByteArray("sip:1235@%contact-host%") << QByteArray("<sip:1235@%server%>");
        QTest::newRow("another account elsewhere")
            << QByteArray("sip:9999@203.0.113.9") << QByteArray("<sip:9999@203.0.113.9>");
        QTest::newRow("our number at another host")
            << QByteArray("sip:1001@203.0.113.9") << QByteArray("<sip:1001@203.0.113.9>");
    }
    void requestForSomeoneElse()
    {
        QFETCH(QByteArray, requestUri);
        QFETCH(QByteArray, to);
        const QByteArray contactHost = server->contact().mid(server->contact().indexOf('@') + 1).split(';').at(0);
        for (QByteArray* s : {&requestUri, &to})
            s->replace("%server%", server->address()).replace("%contact-host%", contactHost);
        const QByteArray callId = token() + "@stand-in";
        server->send(server->request("INVITE", requestUri, callId, fromCaller(), to, 1, {}, offer()));
        QTRY_VERIFY_WITH_TIMEOUT(!server->statuses(callId).isEmpty(), kWait);
        QCOMPARE(server->statuses(callId), QList<int>{404});
        QVERIFY(!QTest::qWaitFor([&] { return !sessionEvents(rtc::SessionState::Incoming).isEmpty(); }, 500));
        QCOMPARE(engine->core()->getCallsNb(), 0);
    }

    // Valid SIP written differently: continuation lines, blanks around the
    // colon and headers with no value mean the same message, and the call rings.
    void foldedAndPaddedHeadersRing_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("folded From") << QByteArray("\"Folded\"\r\n <sip:2002@%server%>\r\n\t;tag=%tag%")
                                     << QByteArray();
        QTest::newRow("blanks around the colon") << QByteArray("<sip:2002@%server%>;tag=%tag%")
                                                 << QByteArray("Subject  :   padded\r\nUser-Agent\t: odd\r\n");
        // Valid SIP too; the engine crashed on an empty Subject (and Call-Info).
        QTest::newRow("an empty Subject")
            << QByteArray("<sip:2002@%server%>;tag=%tag%") << QByteArray("Subject:\r\nCall-Info: \r\n");
        QTest::newRow("folded Subject across three lines")
            << QByteArray("<sip:2002@%server%>;tag=%tag%") << QByteArray("Subject: a call\r\n  about\r\n\tnothing\r\n");
    }
    void foldedAndPaddedHeadersRing()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, extra);
        from.replace("%server%", server->address()).replace("%tag%", token());
        const QByteArray callId = token() + "@stand-in";
        QByteArray invite = server->request("INVITE", server->contact(), callId, from, toPhone(), 1, extra, offer());
        // A folded, padded Call-ID line too: the header every answer copies.
        invite.replace("Call-ID: " + callId, "Call-ID :\r\n " + callId);
        server->send(invite);
        QTRY_VERIFY_WITH_TIMEOUT(!sessionEvents(rtc::SessionState::Incoming).isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(server->statuses(callId).contains(180), kWait);
        QCOMPARE(
            sessionEvents(rtc::SessionState::Incoming).constFirst().session->Terminate(rtc::TerminateReason::Reject),
            rtc::result::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(server->statuses(callId).last() >= 400, kWait);
    }

    // The far end answers the phone's offer with no description of its own: the
    // answer is acknowledged before the call is ended, and the end says why.
    void answerWithoutSdpIsAcknowledgedThenEnded()
    {
        std::shared_ptr<rtc::IRTCSession> session;
        QCOMPARE(engine->CreateSession(rtc::SessionType::PcToPc, QString(), nullptr, 0, session), rtc::result::Ok);
        std::shared_ptr<rtc::IRTCParticipant> participant;
        QCOMPARE(session->AddParticipant(QStringLiteral("sip:%1@%2").arg(QLatin1String(kCaller), server->hostPort()),
                                         QStringLiteral("Any Name"), participant),
                 rtc::result::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(server->requestFromPhone("INVITE").has_value(), kWait);
        const QByteArray invite = *server->requestFromPhone("INVITE");
        QVERIFY(invite.contains("m=audio"));
        const QByteArray callId = header(invite, "Call-ID");
        server->send(server->answer(invite, "200 OK", token(),
                                    "Contact: <sip:" + QByteArray(kCaller) + '@' + server->address() + ">\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(server->methods(callId).contains("BYE"), kWait);
        const QByteArrayList sent = server->methods(callId);
        QVERIFY2(sent.indexOf("ACK") >= 0 && sent.indexOf("ACK") < sent.indexOf("BYE"), sent.join(' ').constData());
        QTRY_COMPARE_WITH_TIMEOUT(endsOf(session).size(), 1, kWait);
        const rtc::Event end = endsOf(session).constFirst();
        QVERIFY2(!end.disconnectReason.isEmpty(), qPrintable(QString::number(end.disconnectStatus)));
    }

    // Every ended call says why: a refusal by its final status and phrase.
    void refusedCallSaysWhy()
    {
        std::shared_ptr<rtc::IRTCSession> session;
        QCOMPARE(engine->CreateSession(rtc::SessionType::PcToPc, QString(), nullptr, 0, session), rtc::result::Ok);
        std::shared_ptr<rtc::IRTCParticipant> participant;
        const qsizetype invitesBefore = [&] {
            qsizetype n = 0;
            for (const QByteArray& m : server->received())
                n += methodOf(m) == "INVITE" ? 1 : 0;
            return n;
        }();
        QCOMPARE(session->AddParticipant(QStringLiteral("sip:%1@%2").arg(QLatin1String(kCaller), server->hostPort()),
                                         QStringLiteral("Any Name"), participant),
                 rtc::result::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                qsizetype n = 0;
                for (const QByteArray& m : server->received())
                    n += methodOf(m) == "INVITE" ? 1 : 0;
                return n;
            }() > invitesBefore,
            kWait);
        const QByteArray invite = *server->requestFromPhone("INVITE");
        server->send(server->answer(invite, "486 Busy Here", token()));
        QTRY_COMPARE_WITH_TIMEOUT(endsOf(session).size(), 1, kWait);
        const rtc::Event end = endsOf(session).constFirst();
        QCOMPARE(end.disconnectStatus, 486);
        QCOMPARE(end.disconnectReason, QStringLiteral("Busy Here"));
    }
};

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
