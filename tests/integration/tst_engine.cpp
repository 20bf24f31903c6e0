// The phone's main window on the real engine, against kamailio and baresip on
// 127.0.0.1. Runs under with-pulse.sh.
#include "CallStatus.h"
#include "PhoneKit.h"
#include "ImageButton.h"
#include "LinphoneClient.h"
#include "RecentCallFile.h"
#include "SipLab.h"
#include "frmSoftphone.h"

#include <linphone++/linphone.hh>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

constexpr int kWait = 15000;

// The main window on the real engine; everything else faked.
struct RealPhone : fake::PhoneWithWindow {
    // Set only when the phone calls the client factory, so it stays null until the phone has built
    // its client; sipPort() and the currentCall() checks rely on that having happened during
    // construction.
    LinphoneClient* engine = nullptr;  // owned by the phone

    RealPhone(const QString& server, const QString& account, const QString& password)
        : PhoneWithWindow(server, [this](Phone::Services& s, WindowServices&) {
              // The lambda captures this, so the factory records the client's address in engine
              // before handing ownership of the client to the phone.
              s.clientFactory = [this] {
                  LinphoneClient::Options o;
                  // Short iteration and registration retry intervals keep the engine's reactions
                  // well inside the kWait timeouts used by every test.
                  o.iterateMs = 10;
                  o.registerRetrySeconds = 2;
                  // A non-zero SOFTPHONE_ENGINE_VERBOSE in the environment turns on the engine's
                  // verbose output for debugging a failing run.
                  o.verbose = qEnvironmentVariableIntValue("SOFTPHONE_ENGINE_VERBOSE") != 0;
                  auto client = std::make_unique<LinphoneClient>(o);
                  engine = client.get();
                  return client;
              };
          })
    {
        // Login comes before startUp(), so the window starts with the account's server, user and
        // password already stored.
        userLogsIn(account, password);
        w->startUp();
        w->show();
    }
    // Destroys the window before the phone explicitly, instead of leaving the order to the base
    // class's member declarations; engine is left dangling afterwards.
    ~RealPhone()
    {
        w.reset();
        phone.reset();
    }

    ImageButton* b(const char* name) const { return w->button(QString::fromLatin1(name)); }
    QString status() const { return phone->status(); }
    // Asks the engine core for the UDP port it actually bound, so a peer or a raw socket can
    // address the phone directly.
    int sipPort() const { return engine->core()->getTransportsUsed()->getUdpPort(); }
    void dial(const QString& number)
    {
        // The number goes into the window first and is then placed with the same button that
        // answers an incoming call in incomingCall().
        w->setNumber(number);
        b("Picture6")->click();
    }
};

// The URI the peer dials to reach the phone through the lab's server, with the phone's user as the
// user part.
QString peerUri(const SipLab& lab) { return QStringLiteral("sip:%1@%2").arg(SipLab::PhoneUser, lab.server()); }

}  // namespace

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    // Fails the whole run at once when PULSE_SERVER is unset, since every audio test below needs
    // the sound server.
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through with-pulse.sh"); }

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
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, password);
        // The displayed status may take several engine iterations to settle, so it is polled for
        // up to kWait milliseconds.
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status, kWait);
        // The engine's registration state must agree with the shown status: Registered when ready
        // to call, Rejected otherwise.
        QCOMPARE(phone.phone->strRegState(), status == status::ReadyToCall ? regstate::Registered : regstate::Rejected);
    }

    void soundDevicesAreListedAndKept()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("softphone.ini");
        SoundChoice chosen;
        {
            LinphoneClient::Options o;
            o.settingsPath = ini;
            LinphoneClient client(o);
            QCOMPARE(client.Initialize(), rtc::result::Ok);
            const QVector<SoundDevice> devices = client.devices();
            QVERIFY(std::any_of(devices.begin(), devices.end(), [](const SoundDevice& d) { return d.canPlay; }));
            QVERIFY(std::any_of(devices.begin(), devices.end(), [](const SoundDevice& d) { return d.canRecord; }));
            // Takes the first device that can play for both playback and ring, and the first that
            // can record for capture; later devices never replace a choice.
            for (const SoundDevice& d : devices) {
                if (d.canPlay && chosen.playback.isEmpty())
                    chosen.playback = chosen.ring = d.id;
                if (d.canRecord && chosen.capture.isEmpty())
                    chosen.capture = d.id;
            }
            client.apply(chosen);
            // A test tone on the chosen playback device shows the chosen id really opens under the
            // sound server.
            QVERIFY(client.playTestTone(chosen.playback));
        }
        // The next start applies them.
        LinphoneClient::Options o;
        o.settingsPath = ini;
        LinphoneClient client(o);
        QCOMPARE(client.Initialize(), rtc::result::Ok);
        QCOMPARE(client.current().playback, chosen.playback);
        QCOMPARE(client.current().capture, chosen.capture);
        QCOMPARE(client.current().ring, chosen.ring);
    }

    void registrarThatDoesNotAnswer()
    {
        // Nothing listens there: the phone says it is registering, then that it is not.
        const quint16 port = SipLab::freeUdpPort();
        // Nothing answers on this port, so registration must move from Registering to
        // NotRegistered without any reply.
        RealPhone phone(QStringLiteral("127.0.0.1:%1").arg(port), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Registering, kWait);
        // Giving up on a silent registrar takes longer than a normal reply, hence the 60 s limit
        // instead of kWait.
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::NotRegistered, 60000);
        QCOMPARE(phone.phone->strRegState(), regstate::NotRegistered);
        phone.dial("2002");
        // Dialling while unregistered must produce exactly this one notice and place no call.
        QCOMPARE(phone.notifier.texts(), QStringList{"Sorry, you are not registered, please select Menu - LoginAs"});
    }

    void outgoingCallWithAudioAndDtmf()
    {
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QVERIFY(lab.waitEvent("CALL_ESTABLISHED", kWait));

        // Audio both ways, as the engine's statistics show.
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine->currentCall()
                                     && phone.engine->currentCall()->getAudioStats()
                                     && phone.engine->currentCall()->getAudioStats()->getDownloadBandwidth() > 0
                                     && phone.engine->currentCall()->getAudioStats()->getUploadBandwidth() > 0,
                                 kWait);

        // Pressed in this order, the twelve keys must reach the peer as the digits 1 to 9, then *,
        // 0 and #.
        const char* keys[] = {"Picture20", "Picture21", "Picture22", "Picture25", "Picture26", "Picture27",
                              "Picture30", "Picture31", "Picture32", "Picture35", "Picture36", "Picture37"};
        QString received;
        for (const char* key : keys) {
            phone.b(key)->click();
            QString digit;
            // Each press must show up as its own DTMF start event at the peer; on a timeout every
            // event seen so far is printed.
            QVERIFY2(lab.waitEvent("CALL_DTMF_START", kWait, &digit), qPrintable(lab.eventsSeen().join('\n')));
            received += digit;
            // Spaces the presses 150 ms apart even after the peer has reported the digit.
            QTest::qWait(150);
        }
        QCOMPARE(received, QStringLiteral("123456789*0#"));

        phone.b("Picture8")->click();
        QVERIFY(lab.waitEvent("CALL_CLOSED", kWait));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QVERIFY(phone.b("Picture6")->isEnabled());
        // The newest recent-call entry must begin with the dialled number, the sent digits and
        // then the duration field.
        QVERIFY(phone.history.ReadRecentCalls().first().startsWith("2002123456789*0#--Duration: 0:0:"));
    }

    void demoEchoPeerAnswers()
    {
        SipLab::Options demo;
        // The peer 600 answers with the password demo and echoes audio, so incoming bandwidth
        // alone shows the media path works.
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
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        // The peer places the call through the registrar, which must route it to the phone's
        // registered contact.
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
        // Once the call ends the end-call button must be disabled again, whichever side hung up.
        QVERIFY(!phone.b("Picture8")->isEnabled());
    }

    void rejectedIncomingCallIsDeclinedAtThePeer()
    {
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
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

    void inviteStraightToThePhoneDoesNotRing()
    {
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        // The INVITE bypasses the registrar and goes straight to the phone's own UDP port; the
        // call must close at the peer while the phone stays ReadyToCall.
        QVERIFY(lab.command("dial", QStringLiteral("sip:%1@127.0.0.1:%2").arg(SipLab::PhoneUser).arg(phone.sipPort())));
        QString reason;
        QVERIFY2(lab.waitEvent("CALL_CLOSED", kWait, &reason), qPrintable(lab.eventsSeen().join('\n')));
        QCOMPARE(phone.status(), status::ReadyToCall);
    }

    void unknownNumberEndsDisconnected()
    {
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial("99999");
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
        QVERIFY(phone.b("Picture6")->isEnabled());
        QVERIFY(!phone.b("Picture8")->isEnabled());
    }

    void garbageOnTheSipPortIsDropped()
    {
        SipLab lab;
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QUdpSocket s;
        // A short binary datagram with NUL bytes (length given explicitly so they are kept), one
        // of 65000 bytes, a malformed INVITE, an unsolicited response and 1400 bytes of 0xff.
        const QByteArray datagrams[] = {
            QByteArray("\x00\x01\x02garbage", 10), QByteArray(65000, 'A'),
            "INVITE sip:x SIP/2.0\r\nVia: nonsense\r\n\r\n", "SIP/2.0 200 OK\r\nCSeq: x\r\n\r\n",
            QByteArray(1400, '\xff')};
        for (const QByteArray& d : datagrams)
            s.writeDatagram(d, QHostAddress::LocalHost, static_cast<quint16>(phone.sipPort()));
        // Gives the engine half a second to read and discard the datagrams before its status is
        // checked.
        QTest::qWait(500);
        QCOMPARE(phone.status(), status::ReadyToCall);
        // Still working: a call goes through.
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        phone.b("Picture8")->click();
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }

    void registrarRestartIsSurvived()
    {
        SipLab lab(4);  // short registrations, so the phone renews often
        QVERIFY2(lab.start(), qPrintable(lab.error()));
        RealPhone phone(lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        // The registrar keeps contacts only in memory, so after the restart it no longer knows the
        // phone until the phone renews.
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
            // A refused attempt or one that neither rang nor closed waits a second before the next
            // dial.
            rang = phone.status() == status::Incoming;
            if (!rang)
                QTest::qWait(1000);
        }
        QVERIFY2(rang, qPrintable(lab.eventsSeen().join('\n')));
        // Confirms the ringing state still holds before the peer hangs up and the phone must
        // return to Disconnected.
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Incoming, kWait);
        QVERIFY(lab.command("hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Disconnected, kWait);
    }
};

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
