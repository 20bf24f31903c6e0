#include "lab/SipLab.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>
#include <csignal>

#include <sys/prctl.h>

namespace {

// Lets the caller's events run while waiting (the phone's engine among them).
void pause(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The servers go when the process that started them goes, however it ends.
void dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// 30 s of a 700 Hz tone, 16-bit mono at 8000 Hz: the far end's voice.
QByteArray toneWave()
{
    const int rate = 8000;
    const int samples = rate * 30;
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 700.0 * i / rate)), data.data() + 2 * i);
    QByteArray wav("RIFF");
    const auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    u32(36 + static_cast<quint32>(data.size()));
    wav.append("WAVEfmt ");
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    wav.append("data");
    u32(static_cast<quint32>(data.size()));
    return wav + data;
}

}  // namespace

SipLab::SipLab(int maxExpires) : SipLab(Options{}, maxExpires) {}

SipLab::SipLab(Options options, int maxExpires) : m_options(std::move(options)), m_maxExpires(maxExpires)
{
    // SOFTPHONE_LAB_KEEP=1 keeps the folder with the servers' logs for a look.
    if (qEnvironmentVariableIntValue("SOFTPHONE_LAB_KEEP")) {
        m_dir.setAutoRemove(false);
        qInfo("lab folder: %s", qPrintable(m_dir.path()));
    }
}

SipLab::~SipLab()
{
    m_control.abort();
    stop(m_baresip);
    stop(m_kamailio);
}

void SipLab::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // baresip stops on the second SIGTERM; kamailio on the first.
    for (int i = 0; i < 2 && process.state() != QProcess::NotRunning; ++i) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(1500);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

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

QString SipLab::server() const { return QStringLiteral("127.0.0.1:%1").arg(m_kamailioPort); }

bool SipLab::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_kamailioPort = freeUdpPort();
    return startKamailio() && startBaresip();
}

bool SipLab::startKamailio()
{
    QFile templ(QStringLiteral(":/lab/kamailio.cfg.in"));
    if (!templ.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("kamailio.cfg.in missing");
        return false;
    }
    QByteArray cfg = templ.readAll();
    const auto quoted = [](const QString& s) {
        return s.toUtf8().replace('\\', "\\\\").replace('"', "\\\"");
    };
    cfg.replace("@PORT@", QByteArray::number(m_kamailioPort));
    cfg.replace("@ROUTES@", "");
    cfg.replace("@USERS@", "    if ($au == \"" + quoted(m_options.phoneUser) + "\") { $var(pw) = \""
                               + quoted(m_options.phonePassword) + "\"; }\n    if ($au == \""
                               + quoted(m_options.peerUser) + "\") { $var(pw) = \"" + quoted(m_options.peerPassword)
                               + "\"; }");
    cfg.replace("modparam(\"registrar\", \"max_expires\", 3600)",
                "modparam(\"registrar\", \"max_expires\", " + QByteArray::number(m_maxExpires) + ")");
    const QString cfgPath = m_dir.filePath(QStringLiteral("kamailio.cfg"));
    if (!writeFile(cfgPath, cfg)) {
        m_error = QStringLiteral("cannot write kamailio.cfg");
        return false;
    }
    dieWithParent(m_kamailio);
    m_kamailio.setProcessChannelMode(QProcess::MergedChannels);
    m_kamailio.setStandardOutputFile(m_dir.filePath(QStringLiteral("kamailio.log")), QIODevice::Append);
    m_kamailio.start(QStringLiteral("kamailio"),
                     {QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"), cfgPath, QStringLiteral("-Y"),
                      m_dir.path(), QStringLiteral("-m"), QStringLiteral("32"), QStringLiteral("-M"),
                      QStringLiteral("8")});
    if (!m_kamailio.waitForStarted(5000)) {
        m_error = QStringLiteral("kamailio did not start: ") + m_kamailio.errorString();
        return false;
    }
    // Ready once it answers an OPTIONS ping.
    QUdpSocket ping;
    ping.bind(QHostAddress::LocalHost, 0);
    const QByteArray options = "OPTIONS sip:127.0.0.1:" + QByteArray::number(m_kamailioPort)
        + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(ping.localPort())
        + ";branch=z9hG4bKping\r\nMax-Forwards: 70\r\nFrom: <sip:ping@127.0.0.1>;tag=1\r\nTo: <sip:127.0.0.1>\r\n"
          "Call-ID: ping@lab\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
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

void SipLab::stopKamailio() { stop(m_kamailio); }

bool SipLab::startBaresip()
{
    m_peerSipPort = freeUdpPort();
    m_peerControlPort = freeTcpPort();
    const QString home = m_dir.filePath(QStringLiteral("baresip"));
    QDir().mkpath(home);
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    writeFile(tone, toneWave());
    const QByteArray config = "poll_method epoll\n"
                              "sip_listen 127.0.0.1:" + QByteArray::number(m_peerSipPort) + "\n"
                              "sip_transports udp\n"
                              // Media on the loopback too: without it the peer offers the
                              // machine's outside address and the phone's RTP goes there.
                              "net_interface 127.0.0.1\n"
                              "call_local_timeout 120\n"
                              + (m_options.echo ? QByteArray("audio_player aubridge,echo\naudio_source aubridge,echo\n")
                                                : "audio_player alsa,default\naudio_source aufile," + tone.toUtf8() + "\n")
                              + "audio_alert alsa,default\n"
                              "audio_srate 8000-48000\n"
                              "rtp_ports 30000-40000\n"
                              "module_path /usr/lib/baresip/modules\n"
                              "module g711.so\n"
                              "module alsa.so\n"
                              "module aufile.so\n"
                              "module_app account.so\n"
                              "module_app menu.so\n"
                              + QByteArray(m_options.echo ? "module aubridge.so\nmodule_app echo.so\n" : "")
                              + "module_app ctrl_tcp.so\n"
                              "ctrl_tcp_listen 127.0.0.1:" + QByteArray::number(m_peerControlPort) + "\n";
    const QByteArray accounts = "<sip:" + m_options.peerUser.toUtf8() + "@127.0.0.1:"
        + QByteArray::number(m_kamailioPort) + ">;auth_pass=" + m_options.peerPassword.toUtf8()
        + (m_options.echo || !m_options.peerAnswers ? ";answermode=manual" : ";answermode=auto") + ";regint=3600;audio_codecs=PCMU,PCMA\n";
    if (!writeFile(home + "/config", config) || !writeFile(home + "/accounts", accounts)
        || !writeFile(home + "/contacts", QByteArray())) {
        m_error = QStringLiteral("cannot write the baresip configuration");
        return false;
    }
    dieWithParent(m_baresip);
    m_baresip.setProcessChannelMode(QProcess::MergedChannels);
    m_baresip.setStandardOutputFile(m_dir.filePath(QStringLiteral("baresip.log")), QIODevice::Append);
    m_baresip.start(QStringLiteral("baresip"), {QStringLiteral("-f"), home});
    if (!m_baresip.waitForStarted(5000)) {
        m_error = QStringLiteral("baresip did not start: ") + m_baresip.errorString();
        return false;
    }
    for (int i = 0; i < 50 && m_control.state() != QAbstractSocket::ConnectedState; ++i) {
        m_control.connectToHost(QHostAddress::LocalHost, m_peerControlPort);
        if (!m_control.waitForConnected(200)) {
            m_control.abort();
            pause(100);
        }
    }
    if (m_control.state() != QAbstractSocket::ConnectedState) {
        // Its last words, for whoever reads the failure.
        QFile log(m_dir.filePath(QStringLiteral("baresip.log")));
        const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll().right(600) : QByteArray();
        m_error = QStringLiteral("baresip's control port does not answer (%1); its log ends: %2")
                      .arg(m_baresip.state() == QProcess::NotRunning ? QStringLiteral("it has ended")
                                                                     : QStringLiteral("still running"),
                           QString::fromUtf8(said));
        return false;
    }
    QObject::connect(&m_control, &QTcpSocket::readyRead, [this] { readControl(); });
    // It registers before we are connected; its log tells.
    QFile log(m_dir.filePath(QStringLiteral("baresip.log")));
    for (int i = 0; i < 100; ++i) {
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            log.close();
            if (text.contains("200 OK"))
                return true;
        }
        pause(100);
    }
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("baresip did not register:\n") + QString::fromUtf8(log.readAll().right(3000));
    return false;
}

void SipLab::readControl()
{
    m_buffer += m_control.readAll();
    // Netstrings: "<length>:<json>,".
    for (;;) {
        const int colon = m_buffer.indexOf(':');
        if (colon < 0)
            return;
        bool ok = false;
        const int length = m_buffer.left(colon).toInt(&ok);
        if (!ok) {
            m_buffer.clear();
            return;
        }
        if (m_buffer.size() < colon + 1 + length + 1)
            return;
        const QByteArray json = m_buffer.mid(colon + 1, length);
        m_buffer.remove(0, colon + 1 + length + 1);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        if (o.value(QStringLiteral("event")).toBool()) {
            const QString type = o.value(QStringLiteral("type")).toString();
            const QString param = o.value(QStringLiteral("param")).toString();
            m_events.append({type, param});
            m_seen.append(type + QLatin1Char(' ') + param);
        }
    }
}

bool SipLab::command(const QString& name, const QString& params)
{
    QJsonObject o;
    o.insert(QStringLiteral("command"), name);
    o.insert(QStringLiteral("params"), params);
    o.insert(QStringLiteral("token"), QStringLiteral("t"));
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m_control.write(QByteArray::number(json.size()) + ':' + json + ',');
    return m_control.waitForBytesWritten(2000) || m_control.bytesToWrite() == 0;
}

bool SipLab::waitEvent(const QString& type, int timeoutMs, QString* param)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (int i = 0; i < m_events.size(); ++i) {
            if (m_events.at(i).first == type) {
                if (param)
                    *param = m_events.at(i).second;
                m_events.erase(m_events.begin(), m_events.begin() + i + 1);
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        pause(20);
    }
}
