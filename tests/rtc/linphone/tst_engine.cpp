// The phone's main window on the real engine, against kamailio and baresip on
// 127.0.0.1. Runs under with-pulse.sh.
#include "phone/CallStatus.h"
#include "phone/ProvisioningProfile.h"
#include "tests/support/PhoneKit.h"
#include "skin/ImageButton.h"
#include "rtc/IRTCSession.h"
#include "rtc/linphone/LinphoneClient.h"
#include "history/RecentCallFile.h"
#include "lab/SharedSipLabs.h"
#include "lab/SipLab.h"
#include "window/frmSoftphone.h"

#include <linphone++/linphone.hh>

#include <QAction>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWait = 15000;
// The engine's device that follows the desktop's default devices.
const QString kDefaultDevice = QStringLiteral("Default");

// The main window on the real engine; everything else faked.
struct RealPhone : fake::PhoneWithWindow {
    LinphoneClient* engine = nullptr;  // owned by the phone

    RealPhone(const QString& server, const QString& account, const QString& password, bool verbose = true)
        : PhoneWithWindow(server, [this, verbose](Phone::Services& s, WindowServices&) {
              s.clientFactory = [this, verbose] {
                  LinphoneClient::Options o;
                  o.iterateMs = 10;
                  o.registerRetrySeconds = 2;
                  o.bindAddress = QStringLiteral("127.0.0.1");  // the lab's traffic stays on the loopback
                  o.verbose = verbose;
                  o.traceSip = qEnvironmentVariableIntValue("SOFTPHONE_ENGINE_VERBOSE") != 0;
                  auto client = std::make_unique<LinphoneClient>(o);
                  engine = client.get();
                  return client;
              };
          })
    {
        userLogsIn(account, password);
        w->startUp();
        w->show();
    }
    ~RealPhone()
    {
        w.reset();
        phone.reset();
    }

    ImageButton* b(const char* name) const { return w->button(QString::fromLatin1(name)); }
    QString status() const { return phone->status(); }
    int sipPort() const { return engine->core()->getTransportsUsed()->getUdpPort(); }
    void dial(const QString& number)
    {
        w->setNumber(number);
        b("Picture6")->click();
    }
};

QString peerUri(const SipLab& lab)
{
    return QStringLiteral("sip:%1@%2").arg(SipLab::PhoneUser, lab.server());
}

// An INVITE for the phone as the registrar relays it: its top Via and
// Record-Route name the registrar, as kamailio writes them; only the datagram's
// real source (the socket it is sent from) tells it apart.
QByteArray forgedInvite(const SipLab& lab, int phonePort, quint16 fromPort)
{
    const QByteArray server = lab.server().toUtf8();
    const QByteArray sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                           "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    return "INVITE sip:" + QByteArray(SipLab::PhoneUser) + "@127.0.0.1:" + QByteArray::number(phonePort)
         + " SIP/2.0\r\n"
           "Record-Route: <sip:"
         + server
         + ";lr>\r\n"
           "Via: SIP/2.0/UDP "
         + server
         + ";branch=z9hG4bKforged.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:"
         + QByteArray::number(lab.peerSipPort()) + ";received=127.0.0.1;rport=" + QByteArray::number(lab.peerSipPort())
         + ";branch=z9hG4bKforged\r\n"
           "Max-Forwards: 69\r\n"
           "From: <sip:"
         + QByteArray(SipLab::PeerUser) + "@" + server
         + ">;tag=forged\r\n"
           "To: <sip:"
         + QByteArray(SipLab::PhoneUser) + "@" + server
         + ">\r\n"
           "Call-ID: forged-call@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Contact: <sip:"
         + QByteArray(SipLab::PeerUser) + "@127.0.0.1:" + QByteArray::number(fromPort)
         + ">\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: "
         + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp;
}

// Sends junk datagrams to a port from its own thread (the phone runs on this
// one), paced to spread them over a few seconds.
class Flood {
public:
    Flood(quint16 port, int count, int perPause)
        : m_thread([this, port, count, perPause] {
              const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
              sockaddr_in to{};
              to.sin_family = AF_INET;
              to.sin_port = htons(port);
              to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              QByteArray junk(180, 'J');
              for (int i = 0; i < count && !m_stop; ++i) {
                  junk.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
                  ::sendto(fd, junk.constData(), static_cast<size_t>(junk.size()), 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof(to));
                  ++m_sent;
                  if (i % perPause == perPause - 1)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              ::close(fd);
              m_done = true;
          })
    {}
    ~Flood()
    {
        m_stop = true;
        m_thread.join();
    }
    int sent() const { return m_sent; }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

// A headset on the test's sound server: a sink and a source of their own, made
// the desktop's default or not, removed again at the end.
class PulseDevices {
public:
    static constexpr const char* Speaker = "Headset";
    static constexpr const char* Microphone = "HeadsetMic";

    ~PulseDevices()
    {
        makeDefault(false);
        for (const QString& m : std::as_const(m_modules))
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m});
    }
    bool add()
    {
        return load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=softphone_headset"),
                     QStringLiteral("sink_properties=device.description=") + Speaker})
            && load({QStringLiteral("module-null-source"), QStringLiteral("source_name=softphone_headset_mic"),
                     QStringLiteral("description=") + Microphone});
    }
    // The headset's devices, or the fixture's own (with-pulse.sh), become the default.
    bool makeDefault(bool headset)
    {
        return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), sink(headset)}) == 0
            && QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), source(headset)}) == 0;
    }

    // The sinks (or sources) this process's call streams play to (record from):
    // the engine's.
    static QStringList callStreamsOn(bool playback)
    {
        const QString kind = playback ? QStringLiteral("sink") : QStringLiteral("source");
        QMap<QString, QString> names;  // index to name
        for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("short"), kind + "s"}).split('\n')) {
            const QStringList f = line.split('\t');
            if (f.size() > 1)
                names.insert(f[0], f[1]);
        }
        const QString header = playback ? QStringLiteral("Sink Input #") : QStringLiteral("Source Output #");
        const QString target = playback ? QStringLiteral("Sink: ") : QStringLiteral("Source: ");
        const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
        QStringList on;
        const QString listing = pactl(
            {QStringLiteral("list"), playback ? QStringLiteral("sink-inputs") : QStringLiteral("source-outputs")});
        for (const QString& block : listing.split(header, Qt::SkipEmptyParts)) {
            if (!block.contains(pid) || !block.contains(QStringLiteral("media.name = \"call\"")))
                continue;
            for (const QString& line : block.split('\n'))
                if (line.trimmed().startsWith(target))
                    on << names.value(line.trimmed().mid(target.size()));
        }
        return on;
    }
    static QString sink(bool headset)
    {
        return headset ? QStringLiteral("softphone_headset") : QStringLiteral("softphone_sink");
    }
    static QString source(bool headset)
    {
        return headset ? QStringLiteral("softphone_headset_mic") : QStringLiteral("softphone_source");
    }

private:
    static QString pactl(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    bool load(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module")} + args);
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return false;
        m_modules << QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return true;
    }
    QStringList m_modules;
};

}  // namespace

// The rows share the labs they can (m_labs): a row takes its lab from there
// unless it stops the registrar, shortens registrations or needs a lab of its
// own, and leaves the peers idle. ctest runs the functions in a few processes
// side by side (tests/rtc/linphone/CMakeLists.txt), each with its own labs and
// its own sound server.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through with-pulse.sh"); }
    void cleanup() { m_labs.settle(); }
    void cleanupTestCase() { m_labs.clear(); }

    void registration_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("right password, with quote, < and &") << SipLab::PhonePassword << status::ReadyToCall;
        QTest::newRow("wrong password") << "wrong" << status::Rejected;
    }
    void registration()
    {
        QFETCH(QString, password);
        QFETCH(QString, status);
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, password);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status, kWait);
        QCOMPARE(phone.phone->strRegState(), status == status::ReadyToCall ? regstate::Registered : regstate::Rejected);
    }

    // A login after a wrong password replaces the refused account: the right
    // password registers, and the old account does not come back to refuse again.
    void loginAgainAfterAWrongPassword()
    {
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, QStringLiteral("wrong"));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Rejected, kWait);
        phone.userLogsIn(SipLab::PhoneUser, SipLab::PhonePassword);
        phone.w->mnuLoginAs()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        // The refused account has left the engine: nothing is left to retry it.
        QTRY_COMPARE_WITH_TIMEOUT(phone.engine->core()->getAccountList().size(), std::size_t(1), kWait);
        QCOMPARE(phone.engine->core()->getDefaultAccount()->getState(), linphone::RegistrationState::Ok);
        QCOMPARE(phone.status(), status::ReadyToCall);
        QCOMPARE(phone.phone->strRegState(), regstate::Registered);
    }

    void soundDevicesAreListedAndApplied()
    {
        rtc::SoundChoice chosen;
        {
            LinphoneClient client;
            QCOMPARE(client.Initialize(), rtc::result::Ok);
            const QVector<rtc::SoundDevice> devices = client.tuning().devices();
            QVERIFY(std::any_of(devices.begin(), devices.end(), [](const rtc::SoundDevice& d) { return d.canPlay; }));
            QVERIFY(std::any_of(devices.begin(), devices.end(), [](const rtc::SoundDevice& d) { return d.canRecord; }));
            // The media library's PulseAudio cards are not used (they crash between
            // calls), nor its ALSA cards while there is a sound server.
            for (const rtc::SoundDevice& d : devices)
                QVERIFY2(!d.id.startsWith(QStringLiteral("PulseAudio")) && !d.id.startsWith(QStringLiteral("ALSA")),
                         qPrintable(d.id));
            for (const rtc::SoundDevice& d : devices) {
                if (d.canPlay && chosen.playback.isEmpty())
                    chosen.playback = chosen.ring = d.id;
                if (d.canRecord && chosen.capture.isEmpty())
                    chosen.capture = d.id;
            }
            client.tuning().apply(chosen);
            QCOMPARE(client.tuning().current().playback, chosen.playback);
            QVERIFY(client.tuning().playTestTone(chosen.playback));
        }
        // The next start is handed the choice and uses it.
        LinphoneClient::Options o;
        o.devices = chosen;
        LinphoneClient client(o);
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        QCOMPARE(client.tuning().current().playback, chosen.playback);
        QCOMPARE(client.tuning().current().capture, chosen.capture);
        QCOMPARE(client.tuning().current().ring, chosen.ring);
    }

    // The wizard is the desktop's: the engine hands it itself and the parent
    // window, and the microphone's level while it runs.
    // With no device chosen, a call is heard on the desktop's default device as it
    // is when the call starts: a headset made the default is used from the next call.
    void soundFollowsTheDesktopsDefault()
    {
        PulseDevices headset;
        QVERIFY2(headset.add(), "pactl could not add the headset's devices");
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        for (const bool toHeadset : {true, false, true}) {
            QVERIFY(headset.makeDefault(toHeadset));
            phone.dial(SipLab::PeerUser);
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
            const auto call = phone.engine->currentCall();
            QVERIFY(call);
            QTRY_VERIFY_WITH_TIMEOUT(call->getOutputAudioDevice() && call->getInputAudioDevice(), kWait);
            QCOMPARE(QString::fromStdString(call->getOutputAudioDevice()->getDeviceName()), kDefaultDevice);
            QCOMPARE(QString::fromStdString(call->getInputAudioDevice()->getDeviceName()), kDefaultDevice);
            // The call is heard on, and records from, the desktop's default of the moment.
            QTRY_COMPARE_WITH_TIMEOUT(PulseDevices::callStreamsOn(true), QStringList{PulseDevices::sink(toHeadset)},
                                      kWait);
            QTRY_COMPARE_WITH_TIMEOUT(PulseDevices::callStreamsOn(false), QStringList{PulseDevices::source(toHeadset)},
                                      kWait);
            phone.b("Picture8")->click();
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
            QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        }
    }

    // A device chosen in the wizard is the call's, whatever the desktop's
    // default: the headset's speaker and microphone (one device, one engine
    // card) while the fixture's devices are the default.
    void chosenDeviceCarriesTheCall()
    {
        PulseDevices headset;
        QVERIFY2(headset.add(), "pactl could not add the headset's devices");
        QVERIFY(headset.makeDefault(false));
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        rtc::SoundChoice chosen;
        for (const rtc::SoundDevice& d : phone.engine->tuning().devices()) {
            if (d.canPlay && d.name == QLatin1String(PulseDevices::Speaker))
                chosen.playback = chosen.ring = d.id;
            if (d.canRecord && d.name == QLatin1String(PulseDevices::Microphone))
                chosen.capture = d.id;
        }
        QVERIFY(!chosen.playback.isEmpty() && !chosen.capture.isEmpty());
        phone.engine->tuning().apply(chosen);
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(PulseDevices::callStreamsOn(true), QStringList{PulseDevices::sink(true)}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(PulseDevices::callStreamsOn(false), QStringList{PulseDevices::source(true)}, kWait);
        phone.b("Picture8")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        // The call's streams went with it.
        QTRY_COMPARE_WITH_TIMEOUT(PulseDevices::callStreamsOn(true), QStringList{}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(PulseDevices::callStreamsOn(false), QStringList{}, kWait);
    }

    // A device chosen once and gone since: the default device, the desktop's
    // default, stands in.
    void chosenDeviceThatIsGoneFallsBackToTheDefault()
    {
        PulseDevices headset;
        QVERIFY2(headset.add(), "pactl could not add the headset's devices");
        QVERIFY(headset.makeDefault(true));
        LinphoneClient::Options o;
        o.devices = {QStringLiteral("PulseAudio Unknown: Unplugged"), QStringLiteral("PulseAudio Unknown: Unplugged"),
                     QStringLiteral("PulseAudio Unknown: Unplugged")};
        LinphoneClient client(o);
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        const auto nameOf = [&client](const QString& id) {
            for (const rtc::SoundDevice& d : client.tuning().devices())
                if (d.id == id)
                    return d.name;
            return QString();
        };
        QCOMPARE(nameOf(client.tuning().current().playback), kDefaultDevice);
        QCOMPARE(nameOf(client.tuning().current().capture), kDefaultDevice);
        QCOMPARE(nameOf(client.tuning().current().ring), kDefaultDevice);
    }

    void tuningWizardIsHandedTheEngine()
    {
        {
            LinphoneClient client;
            QCOMPARE(client.Initialize(), rtc::result::Ok);
            QCOMPARE(client.InvokeTuningWizard(0), rtc::result::NotAvailable);
        }
        LinphoneClient::Options o;
        quintptr parent = 0;
        QVector<int> levels;
        o.tuningWizard = [&](rtc::IRTCTuning& tuning, quintptr parentWindow) {
            parent = parentWindow;
            QString capture;
            for (const rtc::SoundDevice& d : tuning.devices())
                if (d.canRecord && capture.isEmpty())
                    capture = d.id;
            QVERIFY(tuning.startLevelMeter(capture, [&levels](int level) { levels.append(level); }));
            QTRY_VERIFY_WITH_TIMEOUT(!levels.isEmpty(), kWait);
        };
        LinphoneClient client(o);
        QCOMPARE(client.InvokeTuningWizard(42), rtc::result::NotInitialized);
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        QCOMPARE(client.InvokeTuningWizard(42), rtc::result::Ok);
        QCOMPARE(parent, quintptr(42));
        QVERIFY(levels.first() >= 0 && levels.first() <= 100);
        // The meter stopped with the wizard: no reading after it.
        const qsizetype seen = levels.size();
        QTest::qWait(300);
        QCOMPARE(levels.size(), seen);
    }

    // The call audio's settings reach the engine as handed in (the defaults are
    // liblinphone's own: 60 ms, adaptive).
    void callAudioAsHandedIn_data()
    {
        QTest::addColumn<bool>("echoCancellation");
        QTest::addColumn<int>("jitterMs");
        QTest::addColumn<bool>("adaptiveJitter");
        const EngineOptions defaults;
        QTest::newRow("defaults") << defaults.echoCancellation << defaults.jitterMs << defaults.adaptiveJitter;
        QTest::newRow("no echo cancellation") << false << 60 << true;
        QTest::newRow("fixed 40 ms jitter buffer") << true << 40 << false;
    }
    void callAudioAsHandedIn()
    {
        QFETCH(bool, echoCancellation);
        QFETCH(int, jitterMs);
        QFETCH(bool, adaptiveJitter);
        LinphoneClient::Options o;
        o.echoCancellation = echoCancellation;
        o.jitterMs = jitterMs;
        o.adaptiveJitter = adaptiveJitter;
        LinphoneClient client(o);
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        QCOMPARE(client.core()->echoCancellationEnabled(), echoCancellation);
        QCOMPARE(client.core()->getAudioJittcomp(), jitterMs);
        QCOMPARE(client.core()->audioAdaptiveJittcompEnabled(), adaptiveJitter);
    }

    // Where the far end offers Opus, calls take it with in-band FEC: a lost
    // packet is rebuilt from the next one's redundant copy, not concealed.
    void opusWithInbandFecOffered()
    {
        LinphoneClient client;
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        const auto types = client.core()->getAudioPayloadTypes();
        QVERIFY(!types.empty());
        const auto opus = types.front();
        QCOMPARE(QString::fromStdString(opus->getMimeType()), QStringLiteral("opus"));
        QVERIFY(opus->enabled());
        QVERIFY2(QString::fromStdString(opus->getRecvFmtp()).contains(QStringLiteral("useinbandfec=1")),
                 opus->getRecvFmtp().c_str());
    }

    void noQt5InTheProcess()
    {
        LinphoneClient client;
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY2(!mapped.contains("libQt5"), "a Qt 5 library is loaded");
    }

    void engineLogIsQuietUnlessVerbose_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("default") << false;
        QTest::newRow("--verbose") << true;
    }
    void engineLogIsQuietUnlessVerbose()
    {
        QFETCH(bool, verbose);
        static QStringList seen;
        seen.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (qstrcmp(context.category, "softphone.rtc.engine.library") == 0)
                    seen << text;
            });
        if (verbose)  // what --verbose turns on
            QLoggingCategory::setFilterRules(QStringLiteral("softphone.*.debug=true\nsoftphone.*.info=true"));
        {
            SipLab* shared = m_labs.get();
            QVERIFY2(shared, qPrintable(m_labs.error()));
            SipLab& lab = *shared;
            RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword, verbose);
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
            phone.dial(SipLab::PeerUser);
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
            phone.b("Picture8")->click();
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        }
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        if (verbose)
            QVERIFY(!seen.isEmpty());
        else
            QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
    }

    void registrarThatDoesNotAnswer()
    {
        // Nothing listens there: the phone says it is registering, then that it is not.
        const quint16 port = SipLab::freeUdpPort();
        RealPhone phone(QStringLiteral("127.0.0.1:%1").arg(port), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Registering, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::NotRegistered, 60000);
        QCOMPARE(phone.phone->strRegState(), regstate::NotRegistered);
        phone.dial("2002");
        QCOMPARE(phone.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
    }

    void outgoingCallWithAudioAndDtmf()
    {
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QVERIFY(lab.waitEvent("CALL_ESTABLISHED", kWait));

        // Audio both ways, as the engine's statistics show.
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->currentCall() && phone.engine->currentCall()->getAudioStats()
                                     && phone.engine->currentCall()->getAudioStats()->getDownloadBandwidth() > 0
                                     && phone.engine->currentCall()->getAudioStats()->getUploadBandwidth() > 0,
                                 kWait);

        const char* keys[] = {"Picture20", "Picture21", "Picture22", "Picture25", "Picture26", "Picture27",
                              "Picture30", "Picture31", "Picture32", "Picture35", "Picture36", "Picture37"};
        QString received;
        for (const char* key : keys) {
            phone.b(key)->click();
            QString digit;
            QVERIFY2(lab.waitEvent("CALL_DTMF_START", kWait, &digit), qPrintable(lab.eventsSeen().join('\n')));
            received += digit;
            QTest::qWait(150);
        }
        QCOMPARE(received, QStringLiteral("123456789*0#"));

        phone.b("Picture8")->click();
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QVERIFY(phone.b("Picture6")->isEnabled());
        QVERIFY(phone.history.ReadRecentCalls().first().startsWith("2002123456789*0#--Duration: 0:0:"));
        // Nothing of the ended call stays, in the engine (its log) or in the client
        // (its entry): each would grow with every call for ever.
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->core()->getCallLogs().empty() && phone.engine->trackedCalls() == 0,
                                 kWait);
    }

    // Mute keeps the call's audio flowing (silence); hold sends a re-INVITE that
    // makes the call send-only, and back; the far end's hold is told. The call's
    // clock goes on through all of it.
    void muteAndHoldInACall()
    {
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QString notice;
        connect(phone.phone.get(), &Phone::noticeChanged, this, [&notice](const QString& t) { notice = t; });
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QVERIFY(lab.waitEvent("CALL_ESTABLISHED", kWait));
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->currentCall(), kWait);
        // Held, the call is no longer the engine's current one: kept from here.
        const std::shared_ptr<linphone::Call> held = phone.engine->currentCall();
        const auto call = [&held] { return held; };
        QTRY_VERIFY_WITH_TIMEOUT(call()->getAudioStats() && call()->getAudioStats()->getUploadBandwidth() > 0, kWait);

        phone.phone->toggleMute();
        QVERIFY(phone.phone->muted());
        QVERIFY(call()->getMicrophoneMuted());
        QTest::qWait(1500);  // the bandwidth is an average over the last second
        QVERIFY2(call()->getAudioStats()->getUploadBandwidth() > 0, "muted, the call still sends its (silent) audio");
        phone.phone->toggleMute();
        QVERIFY(!call()->getMicrophoneMuted());

        phone.phone->toggleHold();
        QVERIFY(phone.phone->onHold());
        QTRY_COMPARE_WITH_TIMEOUT(call()->getState(), linphone::Call::State::Paused, kWait);
        QCOMPARE(call()->getCurrentParams()->getAudioDirection(), linphone::MediaDirection::SendOnly);
        QCOMPARE(phone.status(), status::Connected);
        phone.phone->toggleHold();
        QTRY_COMPARE_WITH_TIMEOUT(call()->getState(), linphone::Call::State::StreamsRunning, kWait);
        QCOMPARE(call()->getCurrentParams()->getAudioDirection(), linphone::MediaDirection::SendRecv);

        // The far end holds, then resumes: told, then no more.
        QVERIFY(lab.command("hold"));
        QTRY_VERIFY_WITH_TIMEOUT(notice.contains("on hold"), kWait);
        QCOMPARE(phone.status(), status::Connected);
        QVERIFY(lab.command("resume"));
        QTRY_VERIFY_WITH_TIMEOUT(notice.isEmpty(), kWait);

        QVERIFY(phone.phone->duration().intConnectedSeconds > 0 || phone.phone->duration().timemin > 0);
        phone.b("Picture8")->click();
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QVERIFY(!phone.phone->muted() && !phone.phone->onHold());
    }

    void demoEchoPeerAnswers()
    {
        SipLab::Options demo;
        demo.phonePassword = "demo";
        demo.peerUser = "600";
        demo.echo = true;
        SipLab lab(demo);
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, "demo");
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial("600");
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->currentCall()
                                     && phone.engine->currentCall()->getAudioStats()->getDownloadBandwidth() > 0,
                                 kWait);
        phone.b("Picture8")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    void incomingCall_data()
    {
        QTest::addColumn<bool>("phoneHangsUp");
        QTest::newRow("peer hangs up") << false;
        QTest::newRow("phone hangs up") << true;
    }
    void incomingCall()
    {
        QFETCH(bool, phoneHangsUp);
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY(lab.command("dial", peerUri(lab)));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        phone.b("Picture6")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QVERIFY(lab.waitEvent("CALL_ESTABLISHED", kWait));
        if (phoneHangsUp)
            phone.b("Picture8")->click();
        else
            QVERIFY(lab.command("hangup"));
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QVERIFY(!phone.b("Picture8")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->core()->getCallLogs().empty() && phone.engine->trackedCalls() == 0,
                                 kWait);
    }

    void rejectedIncomingCallIsDeclinedAtThePeer()
    {
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY(lab.command("dial", peerUri(lab)));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        // The end-call button rejects a ringing call when it is up (a call was
        // being placed when this one came in).
        phone.b("Picture8")->setEnabled(true);
        phone.b("Picture8")->click();
        QString reason;
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait, &reason));
        QVERIFY2(reason.contains("603") || reason.contains("Decline", Qt::CaseInsensitive), qPrintable(reason));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    void inviteNotFromTheServerDoesNotRing_data()
    {
        QTest::addColumn<bool>("forged");
        QTest::newRow("forged INVITE naming the registrar, sent from another port") << true;
        QTest::newRow("peer dials the phone's port directly") << false;
    }
    void inviteNotFromTheServerDoesNotRing()
    {
        QFETCH(bool, forged);
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QUdpSocket attacker;
        QVERIFY(attacker.bind(QHostAddress::LocalHost, 0));
        if (forged)
            attacker.writeDatagram(forgedInvite(lab, phone.sipPort(), attacker.localPort()), QHostAddress::LocalHost,
                                   static_cast<quint16>(phone.sipPort()));
        else
            QVERIFY(
                lab.command("dial", QStringLiteral("sip:%1@127.0.0.1:%2").arg(SipLab::PhoneUser).arg(phone.sipPort())));
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->refusedDatagrams() > 0, kWait);
        if (forged) {
            // Declined at the door: a "403 Forbidden" back to the forging socket,
            // from the phone's SIP port, for the forged transaction.
            QTRY_VERIFY_WITH_TIMEOUT(attacker.hasPendingDatagrams(), kWait);
            QByteArray answer(static_cast<int>(attacker.pendingDatagramSize()), Qt::Uninitialized);
            quint16 fromPort = 0;
            attacker.readDatagram(answer.data(), answer.size(), nullptr, &fromPort);
            QCOMPARE(fromPort, static_cast<quint16>(phone.sipPort()));
            QVERIFY2(answer.startsWith("SIP/2.0 403 Forbidden\r\n"), answer.constData());
            QVERIFY2(answer.contains("\r\nVia: SIP/2.0/UDP " + lab.server().toUtf8() + ";branch=z9hG4bKforged.0\r\n")
                         && answer.contains("\r\nCall-ID: forged-call@127.0.0.1\r\nCSeq: 1 INVITE\r\n")
                         && answer.contains(">;tag="),
                     answer.constData());
        } else {
            QString reason;
            QVERIFY(lab.waitEvent("CALL_CLOSED", kWait, &reason));
            QVERIFY2(reason.contains("403"), qPrintable(reason));
        }
        QTest::qWait(300);  // whatever the refused datagram could still set off
        QCOMPARE(phone.status(), status::ReadyToCall);
        QVERIFY(!attacker.hasPendingDatagrams());  // one answer, nothing more

        // The server's own call still rings.
        lab.clearEvents();
        QVERIFY(lab.command("dial", peerUri(lab)));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        QVERIFY(lab.command("hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    void floodFromAnotherPortDoesNotDrownTheServer()
    {
        SipLab lab(10);  // short registrations: a lapse would show within the test
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        const auto account = phone.engine->core()->getDefaultAccount();

        // 20,000 junk datagrams over about three seconds.
        Flood flood(static_cast<quint16>(phone.sipPort()), 20000, 40);
        QTRY_VERIFY_WITH_TIMEOUT(flood.sent() > 3000, kWait);
        QVERIFY(lab.command("dial", peerUri(lab)));
        QElapsedTimer rang;
        rang.start();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, 2000);
        QVERIFY2(!flood.done(), "the flood ended before the call rang: make it longer");
        qInfo("rang %lld ms after the dial, %d datagrams sent so far", static_cast<long long>(rang.elapsed()),
              flood.sent());
        QVERIFY(lab.command("hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);

        // The registration held through the flood and its renewals.
        QTRY_VERIFY_WITH_TIMEOUT(flood.done(), kWait);
        QVERIFY(phone.engine->refusedDatagrams() > 1000);
        QCOMPARE(account->getState(), linphone::RegistrationState::Ok);
        QCOMPARE(phone.phone->strRegState(), regstate::Registered);
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        lab.clearEvents();
        QVERIFY(lab.command("dial", peerUri(lab)));
        QTRY_VERIFY2_WITH_TIMEOUT(phone.status() == status::Incoming, qPrintable(lab.eventsSeen().join('\n')), kWait);
        QVERIFY(lab.command("hangup"));
    }

    void ringbackWhileTheFarEndRings_data()
    {
        QTest::addColumn<QString>("peerDoes");
        QTest::addColumn<QString>("endStatus");
        QTest::newRow("answers") << "accept" << status::Connected;
        QTest::newRow("declines") << "hangup" << status::Disconnected;
    }
    void ringbackWhileTheFarEndRings()
    {
        QFETCH(QString, peerDoes);
        QFETCH(QString, endStatus);
        SipLab::Options ringing;
        ringing.peerAnswers = false;
        SipLab* shared = m_labs.get(ringing);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY(!phone.engine->ringbackPlaying());
        phone.dial(SipLab::PeerUser);
        QVERIFY(lab.waitEvent("CALL_INCOMING", kWait));
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->ringbackPlaying(), kWait);
        QCOMPARE(phone.status(), status::InProgress);
        QVERIFY(lab.command(peerDoes));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), endStatus, kWait);
        QVERIFY(!phone.engine->ringbackPlaying());
        if (endStatus == status::Connected) {
            phone.b("Picture8")->click();
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        }
    }

    void unknownNumberEndsDisconnected()
    {
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial("99999");
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QVERIFY(phone.b("Picture6")->isEnabled());
        QVERIFY(!phone.b("Picture8")->isEnabled());
    }

    void garbageOnTheSipPortIsDropped()
    {
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QUdpSocket s;
        const QByteArray datagrams[] = {QByteArray("\x00\x01\x02garbage", 10), QByteArray(65000, 'A'),
                                        "INVITE sip:x SIP/2.0\r\nVia: nonsense\r\n\r\n",
                                        "SIP/2.0 200 OK\r\nCSeq: x\r\n\r\n", QByteArray(1400, '\xff')};
        for (const QByteArray& d : datagrams)
            s.writeDatagram(d, QHostAddress::LocalHost, static_cast<quint16>(phone.sipPort()));
        // All of it from a stranger's port: each is refused at the door.
        QTRY_COMPARE_WITH_TIMEOUT(phone.engine->refusedDatagrams(), quint64(std::size(datagrams)), kWait);
        QCOMPARE(phone.status(), status::ReadyToCall);
        // Still working: a call goes through.
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        phone.b("Picture8")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    // Chat is no part of this phone: another user's message through the registrar
    // is answered with an error and dropped; the registration and a call under
    // way are not touched.
    void chatMessageIsAnsweredAndDropped_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::newRow("idle") << false;
        QTest::newRow("during a call") << true;
    }
    void chatMessageIsAnsweredAndDropped()
    {
        QFETCH(bool, inCall);
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        if (inCall) {
            phone.dial(SipLab::PeerUser);
            QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
            QVERIFY(lab.waitEvent("CALL_ESTABLISHED", kWait));
        }
        const int code = lab.sendRequest("MESSAGE", SipLab::PhoneUser, "text/plain", "hello, phone", kWait);
        QVERIFY2(code >= 400 && code < 600, qPrintable(QString::number(code)));
        QTest::qWait(500);
        QCOMPARE(phone.engine->core()->getDefaultAccount()->getState(), linphone::RegistrationState::Ok);
        QCOMPARE(phone.phone->strRegState(), regstate::Registered);
        if (!inCall) {
            QCOMPARE(phone.status(), status::ReadyToCall);
            return;
        }
        QCOMPARE(phone.status(), status::Connected);
        QCOMPARE(phone.engine->core()->getCallsNb(), 1);
        QVERIFY(!lab.waitEvent("CALL_CLOSED", 200));
        phone.b("Picture8")->click();
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    // Datagrams from the registrar's own address that are no whole SIP message
    // (a bare status line, then a bare request line) never reach the engine's
    // parser; the phone lives on and stays registered.
    void brokenDatagramsFromTheRegistrarsAddress_data()
    {
        QTest::addColumn<QByteArrayList>("datagrams");
        QTest::newRow("lines") << QByteArrayList{"SIP/2.0 200 OK\r\n", "INVITE\r\n"};
        QTest::newRow("blank-line ended") << QByteArrayList{"SIP/2.0 200 OK\r\n\r\n", "INVITE\r\n\r\n"};
        QTest::newRow("bare") << QByteArrayList{"SIP/2.0 200 OK", "INVITE"};
    }
    void brokenDatagramsFromTheRegistrarsAddress()
    {
        QFETCH(QByteArrayList, datagrams);
        SipLab lab(4);  // short registrations: both ends register again soon after the restart below
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        // Only the registrar's port can send from its address: stand in for it.
        lab.stopKamailio();
        {
            QUdpSocket registrar;
            QVERIFY(registrar.bind(QHostAddress::LocalHost, lab.serverPort()));
            for (const QByteArray& d : datagrams) {
                registrar.writeDatagram(d, QHostAddress::LocalHost, static_cast<quint16>(phone.sipPort()));
                QTest::qWait(100);
            }
            QTest::qWait(500);
        }
        QCOMPARE(phone.status(), status::ReadyToCall);
        const int before = lab.registrations(SipLab::PhoneUser);
        QVERIFY2(lab.startKamailio(), qPrintable(lab.error()));
        lab.clearEvents();
        QVERIFY(lab.waitEvent("REGISTER_OK", kWait));
        // The phone's registration renewed with the new registrar, which knew
        // nothing of it.
        QTRY_VERIFY_WITH_TIMEOUT(lab.registrations(SipLab::PhoneUser) > before, kWait);
        // Still registered, and a call goes through.
        QTRY_VERIFY_WITH_TIMEOUT(
            phone.engine->core()->getDefaultAccount()->getState() == linphone::RegistrationState::Ok, kWait);
        // The phone hears of it from the engine's next event.
        QTRY_COMPARE_WITH_TIMEOUT(phone.phone->strRegState(), regstate::Registered, kWait);
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        phone.b("Picture8")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    // Service codes go out with the user part escaped as the registrar must see it.
    void serviceCodesArriveEscaped_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("user");
        QTest::newRow("*100#") << "*100#"
                               << "*100%23";
        QTest::newRow("*123*4#") << "*123*4#"
                                 << "*123*4%23";
        QTest::newRow("#31#5550100") << "#31#5550100"
                                     << "%2331%235550100";
    }
    void serviceCodesArriveEscaped()
    {
        QFETCH(QString, number);
        QFETCH(QString, user);
        SipLab* shared = m_labs.get();
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(number);
        // Nobody has that number here: the registrar turns it away.
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        const QString expected = QStringLiteral("sip:%1@%2").arg(user, lab.server());
        QTRY_VERIFY2_WITH_TIMEOUT(lab.requestUris("INVITE").contains(expected),
                                  qPrintable(lab.requestUris("INVITE").join(' ')), kWait);
    }

    // An incoming call takes the place of an outgoing one that still rings: the
    // outgoing one is cancelled at once, so that it cannot be answered behind a
    // window that no longer shows it.
    void incomingCallWhileTheOutgoingOneRings()
    {
        SipLab::Options two;
        two.peerAnswers = false;
        two.secondPeer = true;
        SipLab* shared = m_labs.get(two);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(SipLab::PeerUser);
        QVERIFY(lab.waitEvent("CALL_INCOMING", kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::InProgress, kWait);

        QVERIFY(lab.command("dial", peerUri(lab), SipLab::SecondPeer));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        QVERIFY2(lab.waitEvent("CALL_CLOSED", kWait), qPrintable(lab.eventsSeen().join('\n')));
        QVERIFY(phone.b("Picture8")->isEnabled());
        phone.b("Picture8")->click();  // declines the caller
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait, nullptr, SipLab::SecondPeer));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);

        // The first far end answering now finds no call; nothing streams.
        QVERIFY(lab.command("accept"));
        QTest::qWait(1000);
        QCOMPARE(phone.engine->core()->getCallsNb(), 0);
        QCOMPARE(phone.status(), status::Disconnected);
        QVERIFY(!phone.b("Picture8")->isEnabled());
    }

    // Two callers at once: the phone shows the one who came first and it rings
    // on; the later one is turned away as busy (486) at once.
    void twoCallersAtOnce()
    {
        SipLab::Options two;
        two.peerAnswers = false;
        two.secondPeer = true;
        SipLab* shared = m_labs.get(two);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY(lab.command("dial", peerUri(lab), SipLab::SecondPeer));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        // A second caller while the first rings hears busy; the first rings on.
        QVERIFY(lab.command("dial", peerUri(lab)));
        QString reason;
        QVERIFY2(lab.waitEvent("CALL_CLOSED", kWait, &reason), qPrintable(lab.eventsSeen().join('\n')));
        QVERIFY2(reason.contains("486") || reason.contains("Busy", Qt::CaseInsensitive), qPrintable(reason));
        QCOMPARE(phone.status(), status::Incoming);
        QTRY_COMPARE_WITH_TIMEOUT(phone.engine->core()->getCallsNb(), 1, kWait);

        // The green button answers the caller who came first.
        phone.b("Picture6")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QVERIFY(lab.waitEvent("CALL_ESTABLISHED", kWait, nullptr, SipLab::SecondPeer));
        QCOMPARE(phone.engine->core()->getCallsNb(), 1);
        phone.b("Picture8")->click();
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait, nullptr, SipLab::SecondPeer));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone.engine->core()->getCallsNb(), 0, kWait);
    }

    // A caller during a connected call is not shown, and is turned away busy.
    void callerDuringAConnectedCallHearsBusy()
    {
        SipLab::Options two;
        two.peerAnswers = false;
        two.secondPeer = true;
        SipLab* shared = m_labs.get(two);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(SipLab::PeerUser);
        QVERIFY(lab.waitEvent("CALL_INCOMING", kWait));
        QVERIFY(lab.command("accept"));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);

        QVERIFY(lab.command("dial", peerUri(lab), SipLab::SecondPeer));
        QString reason;
        QVERIFY2(lab.waitEvent("CALL_CLOSED", kWait, &reason, SipLab::SecondPeer),
                 qPrintable(lab.eventsSeen(SipLab::SecondPeer).join('\n')));
        QVERIFY2(reason.contains("486") || reason.contains("Busy", Qt::CaseInsensitive), qPrintable(reason));
        QCOMPARE(phone.status(), status::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(phone.engine->core()->getCallsNb(), 1, kWait);
        phone.b("Picture8")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone.engine->core()->getCallsNb(), 0, kWait);
    }

    // A call the phone never held (placed on the engine behind its back) rings at
    // the far end only until nobody holds its session: then it is cancelled.
    // A call whose session nobody holds any more is ended at the far end. The
    // engine runs without a phone here: a phone handed the engine's events would
    // end a call it does not hold itself as soon as it heard of it (letting go of
    // it at once, before the proxy's challenge was even answered).
    void callNobodyFollowsIsEnded()
    {
        SipLab::Options ringing;
        ringing.peerAnswers = false;
        SipLab* shared = m_labs.get(ringing);
        QVERIFY2(shared, qPrintable(m_labs.error()));
        SipLab& lab = *shared;
        LinphoneClient::Options o;
        o.iterateMs = 10;
        o.bindAddress = QStringLiteral("127.0.0.1");
        LinphoneClient engine(o);
        QCOMPARE(engine.Initialize(), rtc::result::Ok);
        // Only the registration is kept: an event of the call would hold its session.
        bool registered = false;
        engine.setEventHandler([&registered](const rtc::Event& e) {
            registered = registered
                      || (e.type == rtc::EventType::RegistrationStateChange
                          && e.registrationState == rtc::RegistrationState::Registered);
        });
        QCOMPARE(
            engine.put_EventFilter(rtc::eventfilter::RegistrationStateChange | rtc::eventfilter::SessionStateChange),
            rtc::result::Ok);
        std::shared_ptr<rtc::IRTCProfile> profile;
        QCOMPARE(engine.provisioning()->CreateProfile(
                     profile::build(SipLab::PhoneUser, SipLab::PhonePassword, lab.server()), profile),
                 rtc::result::Ok);
        QCOMPARE(engine.provisioning()->EnableProfile(profile, 0), rtc::result::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(registered, kWait);
        {
            std::shared_ptr<rtc::IRTCSession> session;
            QCOMPARE(engine.CreateSession(rtc::SessionType::PcToPc, QString(), nullptr, 0, session), rtc::result::Ok);
            std::shared_ptr<rtc::IRTCParticipant> participant;
            QCOMPARE(session->AddParticipant(QStringLiteral("sip:%1@%2").arg(SipLab::PeerUser, lab.server()),
                                             QStringLiteral("Any Name"), participant),
                     rtc::result::Ok);
            QVERIFY(lab.waitEvent("CALL_INCOMING", kWait));
            // Still ringing there while the session is held.
            QTest::qWait(500);
            QVERIFY(!lab.eventsSeen().join('\n').contains(QStringLiteral("CALL_CLOSED")));
        }
        QVERIFY2(lab.waitEvent("CALL_CLOSED", kWait), qPrintable(lab.eventsSeen().join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(engine.core()->getCallsNb(), 0, kWait);
        // The engine lets go of the call object when its INVITE transaction has
        // ended: over UDP that can be Timer D, 32 s after the final answer.
        QTRY_COMPARE_WITH_TIMEOUT(engine.trackedCalls(), std::size_t(0), 40000);
    }

    void registrarRestartIsSurvived()
    {
        SipLab lab(4);  // short registrations, so the phone renews often
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        lab.stopKamailio();  // its contacts are in memory: all gone
        QTest::qWait(1000);
        QVERIFY2(lab.startKamailio(), qPrintable(lab.error()));
        // Reachable again without anyone touching the phone, once it has renewed its
        // registration (every few seconds here): until then the registrar turns
        // the peer's calls away.
        QDeadlineTimer deadline(40000);
        bool rang = false;
        while (!rang && !deadline.hasExpired()) {
            lab.clearEvents();
            QVERIFY(lab.command("dial", peerUri(lab)));
            QDeadlineTimer attempt(5000);
            bool refused = false;
            while (!refused && phone.status() != status::Incoming && !attempt.hasExpired())
                refused = lab.waitEvent("CALL_CLOSED", 100);
            rang = phone.status() == status::Incoming;
            if (!rang)
                QTest::qWait(1000);
        }
        QVERIFY2(rang, qPrintable(lab.eventsSeen().join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        QVERIFY(lab.command("hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

private:
    SharedSipLabs m_labs;
};

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
