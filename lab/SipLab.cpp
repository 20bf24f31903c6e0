/*
 * Runs the lab's calling service. start() picks free loopback ports, makes TLS certificates when
 * asked, writes kamailio's configuration from a resource template and waits for it to answer an
 * OPTIONS ping, then writes each baresip peer's config and accounts and waits for its control port
 * and registration. Every server appends to a log in the temporary folder, and the query methods
 * count or parse lines of kamailio's log instead of keeping state. sendRequest speaks SIP itself
 * over UDP and answers one proxy digest challenge. Peers are fixed by the constructor, and the
 * destructor stops them and kamailio.
 */
#include "lab/SipLab.h"

#include "lab/LabCertificates.h"
#include "lab/LabProcess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QDir>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// 90 s of a 700 Hz tone, 16-bit mono at 8000 Hz: the far end's voice. The far
// end ends the call when it runs out, so it outlasts the longest call of a test.
QByteArray toneWave()
{
    const int rate = 8000;
    const int samples = rate * 90;
    // Two bytes per sample: 8000 × 90 = 720000 samples make 1440000 bytes.
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 700.0 * i / rate)), data.data() + 2 * i);
    // The 44-byte WAV header follows field by field; the RIFF size, 36 plus the data size, counts
    // everything after its first 8 bytes.
    QByteArray wav("RIFF");
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    u32(36 + static_cast<quint32>(data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    // Format 1 (PCM), then one channel.
    u16(1);
    u16(1);
    u32(rate);
    // Byte rate 8000 × 2 = 16000, block alignment 2 bytes, 16 bits per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(static_cast<quint32>(data.size()));
    return wav + data;
}

}  // namespace

// Delegates with default Options, so only the registrar's expiry cap can differ.
SipLab::SipLab(int maxExpires) : SipLab(Options{}, maxExpires) {}

SipLab::SipLab(Options options, int maxExpires) : m_options(std::move(options)), m_maxExpires(maxExpires)
{
    // With echo set, answers is false whatever peerAnswers says, so the account is written with
    // answermode=manual.
    auto first = std::make_unique<Peer>();
    first->user = m_options.peerUser;
    first->password = m_options.peerPassword;
    first->answers = !m_options.echo && m_options.peerAnswers;
    first->name = QStringLiteral("baresip");
    m_peers.push_back(std::move(first));
    // The second peer has fixed credentials and never auto-answers; its name also names its folder
    // and log file.
    if (m_options.secondPeer) {
        auto second = std::make_unique<Peer>();
        second->user = QString::fromLatin1(SecondPeerUser);
        second->password = QString::fromLatin1(SecondPeerPassword);
        second->answers = false;
        second->name = QStringLiteral("baresip2");
        m_peers.push_back(std::move(second));
    }
    // SOFTPHONE_LAB_KEEP=1 keeps the folder with the servers' logs for a look.
    if (qEnvironmentVariableIntValue("SOFTPHONE_LAB_KEEP")) {
        // The folder then stays on disk when the QTemporaryDir is destroyed.
        m_dir.setAutoRemove(false);
        qInfo("lab folder: %s", qPrintable(m_dir.path()));
    }
}

// Each peer's control channel closes before its process is stopped; kamailio is stopped last.
SipLab::~SipLab()
{
    for (const auto& p : m_peers) {
        p->control.close();
        lab::stop(p->process);
    }
    lab::stop(m_kamailio);
}

// Binding port 0 lets the system choose; the port is released when s is destroyed on return, for
// the caller's server to bind later. A failed bind gives 0.
quint16 SipLab::freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

quint16 SipLab::freeTcpPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString SipLab::server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_kamailioPort);
}

// TlsServer's value indexes m_tlsPorts, which is filled only when Options::tls is set; otherwise
// this gives an empty string.
QString SipLab::tlsServer(TlsServer which) const
{
    const auto i = static_cast<std::size_t>(which);
    return i < m_tlsPorts.size() ? QStringLiteral("localhost:%1").arg(m_tlsPorts[i]) : QString();
}

QString SipLab::tcpServer() const
{
    // A zero port means TLS was off, giving an empty string.
    return m_tcpPort ? QStringLiteral("127.0.0.1:%1").arg(m_tcpPort) : QString();
}

QString SipLab::caFile() const
{
    return m_dir.filePath(QStringLiteral("tls/ca.crt"));
}

// Two authorities share one subject name, so the untrusted certificate names the same issuer as
// the others while signed by a different authority. Server certificates run from yesterday to 30
// days ahead, except expired, whose whole window lies in 2020; && stops at the first failure.
bool SipLab::makeCertificates()
{
    LabCertificates certificates(m_dir.filePath(QStringLiteral("tls")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime yesterday = now.addDays(-1);
    const QDateTime nextMonth = now.addDays(30);
    const QString localhost = QStringLiteral("localhost");
    const bool ok =
        certificates.prepare()
        && certificates.makeAuthority(QStringLiteral("ca"), QStringLiteral("/CN=Softphone Lab CA"))
        && certificates.makeAuthority(QStringLiteral("rogue"), QStringLiteral("/CN=Softphone Lab CA"))
        && certificates.makeServer(QStringLiteral("trusted"), localhost, QStringLiteral("ca"), yesterday, nextMonth)
        && certificates.makeServer(QStringLiteral("wrongname"), QStringLiteral("other.invalid"), QStringLiteral("ca"),
                                   yesterday, nextMonth)
        && certificates.makeServer(QStringLiteral("expired"), localhost, QStringLiteral("ca"),
                                   QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                   QDateTime(QDate(2020, 2, 1), QTime(0, 0), Qt::UTC))
        && certificates.makeServer(QStringLiteral("untrusted"), localhost, QStringLiteral("rogue"), yesterday,
                                   nextMonth);
    if (!ok)
        m_error = QStringLiteral("openssl could not make the lab's certificates");
    return ok;
}

// kNames follows TlsServer's order, so the i-th port serves the i-th certificate; start() pushes
// exactly four ports.
QByteArray SipLab::tlsConfig() const
{
    static const char* const kNames[] = {"trusted", "wrongname", "expired", "untrusted"};
    const QByteArray dir = m_dir.filePath(QStringLiteral("tls")).toUtf8();
    QByteArray cfg;
    for (std::size_t i = 0; i < m_tlsPorts.size(); ++i) {
        cfg += "[server:127.0.0.1:" + QByteArray::number(m_tlsPorts[i]) + "]\nmethod = TLSv1.2+\n"
             + "verify_certificate = no\nrequire_certificate = no\nprivate_key = " + dir + "/" + kNames[i]
             + ".key\ncertificate = " + dir + "/" + kNames[i] + ".crt\n\n";
    }
    // Connections to an address without a section of their own get the trusted certificate; as a
    // client kamailio does not verify certificates.
    cfg += "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\nprivate_key = "
         + dir + "/trusted.key\ncertificate = " + dir + "/trusted.crt\n\n"
         + "[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n";
    return cfg;
}

// The order matters: ports and certificates must exist before kamailio's configuration names them,
// and peers register with kamailio, so it must answer first. A failure returns at once, leaving
// the processes already started for the destructor.
bool SipLab::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // This UDP port is the registrar's address for the peers, the OPTIONS ping and sendRequest.
    m_kamailioPort = freeUdpPort();
    if (m_options.tls) {
        // Four TLS ports, one per TlsServer value, in that order.
        for (int i = 0; i < 4; ++i)
            m_tlsPorts.push_back(freeTcpPort());
        m_tcpPort = freeTcpPort();
        if (!makeCertificates())
            return false;
    }
    if (!startKamailio())
        return false;
    for (const auto& p : m_peers)
        if (!startBaresip(*p))
            return false;
    return true;
}

bool SipLab::startKamailio()
{
    // The template is a Qt resource; besides the @PORT@, @ROUTES@ and @USERS@ placeholders, lines
    // below are rewritten by exact text, so a template line written differently is left as it is.
    QFile templ(QStringLiteral(":/lab/kamailio.cfg.in"));
    if (!templ.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("kamailio.cfg.in missing");
        return false;
    }
    QByteArray cfg = templ.readAll();
    // Backslashes are escaped before quotes so the added backslashes are not doubled:
    // PhonePassword s3cr"et<&> becomes s3cr\"et<&> inside the config's string.
    const auto quoted = [](const QString& s) { return s.toUtf8().replace('\\', "\\\\").replace('"', "\\\""); };
    cfg.replace("@PORT@", QByteArray::number(m_kamailioPort));
    cfg.replace("@ROUTES@", "");
    // Each user's line sets $var(pw) when the authenticating user matches; the second peer's
    // credentials are constants without quotes or backslashes, so they go in unescaped.
    cfg.replace("@USERS@", "    if ($au == \"" + quoted(m_options.phoneUser) + "\") { $var(pw) = \""
                               + quoted(m_options.phonePassword) + "\"; }\n    if ($au == \""
                               + quoted(m_options.peerUser) + "\") { $var(pw) = \"" + quoted(m_options.peerPassword)
                               + "\"; }\n    if ($au == \"" + SecondPeerUser + "\") { $var(pw) = \""
                               + SecondPeerPassword + "\"; }");
    // The template's single UDP listen line becomes UDP, four TLS and one TCP listen lines, and
    // TCP is switched on because TLS runs over it.
    if (m_options.tls) {
        // TLS runs over TCP; each port shows its own certificate (tls.cfg).
        QByteArray listen = "listen=udp:127.0.0.1:" + QByteArray::number(m_kamailioPort) + "\n";
        for (const quint16 port : m_tlsPorts)
            listen += "listen=tls:127.0.0.1:" + QByteArray::number(port) + "\n";
        listen += "listen=tcp:127.0.0.1:" + QByteArray::number(m_tcpPort) + "\n";
        cfg.replace("listen=udp:127.0.0.1:" + QByteArray::number(m_kamailioPort) + "\n", listen);
        cfg.replace("disable_tcp=yes\n", "disable_tcp=no\nenable_tls=yes\n");
        const QString tlsCfg = m_dir.filePath(QStringLiteral("tls.cfg"));
        if (!lab::writeFile(tlsCfg, tlsConfig())) {
            m_error = QStringLiteral("cannot write tls.cfg");
            return false;
        }
        // tls.so loads right after auth.so and reads the tls.cfg just written.
        cfg.replace("loadmodule \"auth.so\"\n",
                    "loadmodule \"auth.so\"\nloadmodule \"tls.so\"\nmodparam(\"tls\", \"config\", \"" + tlsCfg.toUtf8()
                        + "\")\n");
    }
    // With maxExpires 60, for example, the registrar grants registrations of at most 60 s.
    cfg.replace("modparam(\"registrar\", \"max_expires\", 3600)",
                "modparam(\"registrar\", \"max_expires\", " + QByteArray::number(m_maxExpires) + ")");
    const QString cfgPath = m_dir.filePath(QStringLiteral("kamailio.cfg"));
    if (!lab::writeFile(cfgPath, cfg)) {
        m_error = QStringLiteral("cannot write kamailio.cfg");
        return false;
    }
    lab::dieWithParent(m_kamailio);
    m_kamailio.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the log of earlier starts after stopKamailio() and startKamailio(), which is
    // why registrations() counts over all starts.
    m_kamailio.setStandardOutputFile(m_dir.filePath(QStringLiteral("kamailio.log")), QIODevice::Append);
    // -DD keeps kamailio in the foreground, -E logs to standard error, -Y sets its runtime folder;
    // -m gives 64 MB of shared memory with TLS and 32 without, -M 8 MB of private memory.
    m_kamailio.start(QStringLiteral("kamailio"),
                     {QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"), cfgPath, QStringLiteral("-Y"),
                      m_dir.path(), QStringLiteral("-m"), QString::fromLatin1(m_options.tls ? "64" : "32"),
                      QStringLiteral("-M"), QStringLiteral("8")});
    if (!m_kamailio.waitForStarted(5000)) {
        m_error = QStringLiteral("kamailio did not start: ") + m_kamailio.errorString();
        return false;
    }
    // Ready once it answers an OPTIONS ping.
    QUdpSocket ping;
    ping.bind(QHostAddress::LocalHost, 0);
    // The Via carries the ping socket's own port so the reply comes back to it.
    const QByteArray options =
        "OPTIONS sip:127.0.0.1:" + QByteArray::number(m_kamailioPort)
        + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(ping.localPort())
        + ";branch=z9hG4bKping\r\nMax-Forwards: 70\r\nFrom: <sip:ping@127.0.0.1>;tag=1\r\nTo: <sip:127.0.0.1>\r\n"
          "Call-ID: ping@lab\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    // Up to 50 tries of 100 ms, about 5 s, stopping early once kamailio has exited; then the last
    // 3000 bytes of its log go into error().
    for (int i = 0; i < 50; ++i) {
        ping.writeDatagram(options, QHostAddress::LocalHost, m_kamailioPort);
        if (ping.waitForReadyRead(100)) {
            QByteArray reply(static_cast<int>(ping.pendingDatagramSize()), Qt::Uninitialized);
            ping.readDatagram(reply.data(), reply.size());
            if (reply.startsWith("SIP/2.0 200"))
                return true;
        }
        if (m_kamailio.state() == QProcess::NotRunning)
            break;
    }
    QFile log(m_dir.filePath(QStringLiteral("kamailio.log")));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("kamailio did not answer:\n") + QString::fromUtf8(log.readAll().right(3000));
    return false;
}

// A process that crashed or a control connection that dropped makes this false.
bool SipLab::running() const
{
    if (m_kamailio.state() != QProcess::Running)
        return false;
    return std::all_of(m_peers.cbegin(), m_peers.cend(), [](const std::unique_ptr<Peer>& p) {
        return p->process.state() == QProcess::Running && p->control.isConnected();
    });
}

// Each occurrence of "REGISTER 1001 for " in the log text counts one, so three such lines give 3;
// the configuration's log line must carry that exact text.
int SipLab::registrations(const QString& user) const
{
    return static_cast<int>(lab::readFile(m_dir.filePath(QStringLiteral("kamailio.log")))
                                .count(QStringLiteral("REGISTER %1 for ").arg(user)));
}

void SipLab::stopKamailio()
{
    lab::stop(m_kamailio);
}

// Each peer gets its own SIP and control ports and a home folder named after it, holding config,
// accounts and an empty contacts file that baresip loads with -f.
bool SipLab::startBaresip(Peer& peer)
{
    peer.sipPort = freeUdpPort();
    peer.controlPort = freeTcpPort();
    const QString home = m_dir.filePath(peer.name);
    QDir().mkpath(home);
    // Only the first peer gets media encryption.
    const QByteArray encryption =
        &peer == m_peers.front().get() ? m_options.peerMediaEncryption.toUtf8() : QByteArray();
    // Without sourceFile, each peer's start writes tone.wav again to the same path.
    QString tone = m_options.sourceFile;
    if (tone.isEmpty()) {
        tone = m_dir.filePath(QStringLiteral("tone.wav"));
        lab::writeFile(tone, toneWave());
    }
    // With echo, audio goes through aubridge's echo device and echo.so; otherwise the player plays
    // what the peer hears and aufile reads the tone. An encryption name starting with "dtls" loads
    // dtls_srtp.so and any other non-empty name srtp.so, so "srtp-mand" gives srtp.so. ctrl_tcp
    // listens on controlPort for command() and waitEvent().
    const QByteArray config = "poll_method epoll\n"
                              "sip_listen 127.0.0.1:"
                            + QByteArray::number(peer.sipPort)
                            + "\n"
                              "sip_transports udp\n"
                              // Media on the loopback too: without it the peer offers the
                              // machine's outside address and the phone's RTP goes there.
                              "net_interface 127.0.0.1\n"
                              "call_local_timeout 120\n"
                            + (m_options.echo ? QByteArray("audio_player aubridge,echo\naudio_source aubridge,echo\n")
                                              : "audio_player " + m_options.player.toUtf8() + "\naudio_source aufile,"
                                                    + tone.toUtf8() + "\n")
                            + "audio_alert " + m_options.player.toUtf8()
                            + "\n"
                              "audio_srate 8000-48000\n"
                              "rtp_ports "
                            + m_options.rtpPorts.toUtf8()
                            + "\n"
                              "module_path /usr/lib/baresip/modules\n"
                              "module g711.so\n"
                              "module alsa.so\n"
                              "module aufile.so\n"
                              "module_app account.so\n"
                              "module_app menu.so\n"
                              "module aubridge.so\n"
                            + (encryption.isEmpty()            ? QByteArray()
                               : encryption.startsWith("dtls") ? QByteArray("module dtls_srtp.so\n")
                                                               : QByteArray("module srtp.so\n"))
                            + QByteArray(m_options.echo ? "module_app echo.so\n" : "")
                            + "module_app ctrl_tcp.so\n"
                              "ctrl_tcp_listen 127.0.0.1:"
                            + QByteArray::number(peer.controlPort) + "\n";
    // One account registering at kamailio's UDP port: regint=3600 asks for an hour, which the
    // registrar caps at maxExpires; answermode follows Peer::answers and the codecs are limited to
    // PCMU and PCMA.
    const QByteArray accounts = "<sip:" + peer.user.toUtf8() + "@127.0.0.1:" + QByteArray::number(m_kamailioPort)
                              + ">;auth_pass=" + peer.password.toUtf8()
                              + (peer.answers ? ";answermode=auto" : ";answermode=manual")
                              + ";regint=3600;audio_codecs=PCMU,PCMA"
                              + (encryption.isEmpty() ? QByteArray() : ";mediaenc=" + encryption) + "\n";
    if (!lab::writeFile(home + "/config", config) || !lab::writeFile(home + "/accounts", accounts)
        || !lab::writeFile(home + "/contacts", QByteArray())) {
        m_error = QStringLiteral("cannot write the baresip configuration");
        return false;
    }
    lab::dieWithParent(peer.process);
    peer.process.setProcessChannelMode(QProcess::MergedChannels);
    peer.process.setStandardOutputFile(m_dir.filePath(peer.name + QStringLiteral(".log")), QIODevice::Append);
    peer.process.start(QStringLiteral("baresip"), {QStringLiteral("-f"), home});
    if (!peer.process.waitForStarted(5000)) {
        m_error = QStringLiteral("baresip did not start: ") + peer.process.errorString();
        return false;
    }
    // On failure error() gets the last 600 bytes of the peer's log and whether its process has
    // ended.
    if (!peer.control.connectToPort(peer.controlPort)) {
        // Its last words, for whoever reads the failure.
        QFile log(m_dir.filePath(peer.name + QStringLiteral(".log")));
        const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll().right(600) : QByteArray();
        m_error = QStringLiteral("baresip's control port does not answer (%1); its log ends: %2")
                      .arg(peer.process.state() == QProcess::NotRunning ? QStringLiteral("it has ended")
                                                                        : QStringLiteral("still running"),
                           QString::fromUtf8(said));
        return false;
    }
    // It registers before we are connected; its log tells.
    QFile log(m_dir.filePath(peer.name + QStringLiteral(".log")));
    // Polls for up to 100 × 100 ms, about 10 s, reopening the log each time to see new output; any
    // "200 OK" in it counts as registered.
    for (int i = 0; i < 100; ++i) {
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            log.close();
            if (text.contains("200 OK"))
                return true;
        }
        lab::pause(100);
    }
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("baresip did not register:\n") + QString::fromUtf8(log.readAll().right(3000));
    return false;
}

// at() throws std::out_of_range for SecondPeer when Options::secondPeer was false; the same holds
// for waitEvent.
bool SipLab::command(const QString& name, const QString& params, PeerIndex peer)
{
    return m_peers.at(peer)->control.command(name, params);
}

bool SipLab::waitEvent(const QString& type, int timeoutMs, QString* param, PeerIndex peer)
{
    return m_peers.at(peer)->control.waitEvent(type, timeoutMs, param);
}

namespace {

QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// A parameter of a digest challenge: name="value".
QByteArray challengeParam(const QByteArray& challenge, const QByteArray& name)
{
    // Returns the text between name=" and the next quote, so realm="lab" gives lab; a missing or
    // unquoted parameter gives an empty array.
    const qsizetype at = challenge.indexOf(name + "=\"");
    if (at < 0)
        return {};
    const qsizetype start = at + name.size() + 2;
    return challenge.mid(start, challenge.indexOf('"', start) - start);
}

QByteArray headerOf(const QByteArray& message, const QByteArray& name)
{
    // The leading CRLF keeps the start line from matching; start skips the CRLF, the name and the
    // colon, so "\r\nCSeq: 2 MESSAGE\r\n" gives "2 MESSAGE". The match is case-sensitive, so
    // compact or differently cased names are not found.
    const qsizetype at = message.indexOf("\r\n" + name + ":");
    if (at < 0)
        return {};
    const qsizetype start = at + 3 + name.size();
    return message.mid(start, message.indexOf("\r\n", start) - start).trimmed();
}

}  // namespace

// At most two sends: the first without credentials, the second after a 407 with a
// Proxy-Authorization for the first peer's user. Provisional replies, datagrams that are not SIP
// responses and replies to another CSeq are skipped, and one deadline covers both sends, polled
// every 10 ms.
int SipLab::sendRequest(const QByteArray& method, const QString& toUser, const QByteArray& contentType,
                        const QByteArray& body, int timeoutMs)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return 0;
    const QByteArray server = "127.0.0.1:" + QByteArray::number(m_kamailioPort);
    const QByteArray user = m_options.peerUser.toUtf8();
    const QByteArray uri = "sip:" + toUser.toUtf8() + "@" + server;
    // The Call-ID stays the same for both sends; its first 13 characters go into each branch after
    // the CSeq, so the two branches differ.
    const QByteArray callId = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "@lab";
    QByteArray authorization;
    QDeadlineTimer deadline(timeoutMs);
    for (int cseq = 1; cseq <= 2; ++cseq) {
        const QByteArray request = method + " " + uri
                                 + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(socket.localPort())
                                 + ";rport;branch=z9hG4bKlab" + QByteArray::number(cseq) + callId.left(13)
                                 + "\r\nMax-Forwards: 70\r\nFrom: <sip:" + user + "@" + server + ">;tag=lab\r\nTo: <"
                                 + uri + ">\r\nCall-ID: " + callId + "\r\nCSeq: " + QByteArray::number(cseq) + " "
                                 + method + "\r\n" + authorization + "Content-Type: " + contentType
                                 + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket.writeDatagram(request, QHostAddress::LocalHost, m_kamailioPort);
        for (;;) {
            while (!socket.hasPendingDatagrams()) {
                if (deadline.hasExpired())
                    return 0;
                lab::pause(10);
            }
            QByteArray reply(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
            socket.readDatagram(reply.data(), reply.size());
            if (!reply.startsWith("SIP/2.0 "))
                continue;
            // The three characters after "SIP/2.0 " are the code: "SIP/2.0 407 Proxy
            // Authentication Required" gives 407.
            const int code = reply.mid(8, 3).toInt();
            if (code < 200 || headerOf(reply, "CSeq") != QByteArray::number(cseq) + " " + method)
                continue;
            // Any final code other than 407, and any code answering the authenticated second send,
            // is the result.
            if (code != 407 || cseq == 2)
                return code;
            const QByteArray challenge = headerOf(reply, "Proxy-Authenticate");
            const QByteArray realm = challengeParam(challenge, "realm");
            const QByteArray nonce = challengeParam(challenge, "nonce");
            // Digest without qop: MD5 of HA1:nonce:HA2, with HA1 = MD5(user:realm:password) and
            // HA2 = MD5(method:uri), all as lowercase hex.
            const QByteArray response = md5Hex(md5Hex(user + ":" + realm + ":" + m_options.peerPassword.toUtf8()) + ":"
                                               + nonce + ":" + md5Hex(method + ":" + uri));
            authorization = "Proxy-Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\""
                          + nonce + "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5\r\n";
            break;
        }
    }
    return 0;
}

int SipLab::tlsHandshakesRefused(TlsServer which) const
{
    const auto i = static_cast<std::size_t>(which);
    if (i >= m_tlsPorts.size())
        return 0;
    // The TLS module's report of a connection that failed at the protocol level.
    return static_cast<int>(lab::readFile(m_dir.filePath(QStringLiteral("kamailio.log")))
                                .count(QStringLiteral("dst addr: 127.0.0.1:%1\n").arg(m_tlsPorts[i])));
}

QStringList SipLab::transportsFrom(const QString& user) const
{
    QStringList transports;
    const QByteArray marker = "TRANSPORT " + user.toUtf8() + " ";
    // Keeps the trimmed rest of each line after "TRANSPORT <user> ", so "… TRANSPORT 1001 tls"
    // gives "tls"; a line without the marker adds nothing.
    for (const QByteArray& line : lab::readFile(m_dir.filePath(QStringLiteral("kamailio.log"))).toUtf8().split('\n')) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            transports << QString::fromUtf8(line.mid(at + marker.size()).trimmed());
    }
    return transports;
}

QStringList SipLab::requestUris(const QByteArray& method) const
{
    QFile log(m_dir.filePath(QStringLiteral("kamailio.log")));
    QStringList uris;
    // The same scan as transportsFrom, but a log that cannot be opened gives an empty list.
    if (!log.open(QIODevice::ReadOnly))
        return uris;
    const QByteArray marker = "REQUEST-URI " + method + " ";
    for (const QByteArray& line : log.readAll().split('\n')) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            uris << QString::fromUtf8(line.mid(at + marker.size()).trimmed());
    }
    return uris;
}
