// The phone on the real engine, against kamailio and baresip on 127.0.0.1,
// while the test's sound server goes away and comes back (with-pulse.sh or
// with-pipewire.sh, whose sound-server.sh stops and starts it).
#include "phone/CallStatus.h"
#include "rtc/linphone/LinphoneClient.h"
#include "lab/SipLab.h"
#include "skin/ImageButton.h"
#include "tests/support/EventTee.h"
#include "tests/support/PhoneKit.h"
#include "tests/support/TestSinkRecorder.h"
#include "tests/support/ToneShare.h"
#include "window/frmSoftphone.h"

#include <linphone++/linphone.hh>
#include <linphone/api/c-call-stats.h>

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kWait = 15000;
// The lab's far end plays a 700 Hz tone.
constexpr double kToneHz = 700.0;

struct RealPhone : fake::PhoneWithWindow {
    fake::EventTee* tee = nullptr;  // owned by the phone

    RealPhone(const QString& server, const QString& account, const QString& password)
        : PhoneWithWindow(server, [this](Phone::Services& s, WindowServices&) {
              s.clientFactory = [this] {
                  LinphoneClient::Options o;
                  o.iterateMs = 10;
                  o.bindAddress = QStringLiteral("127.0.0.1");
                  o.verbose = qEnvironmentVariableIsSet("SOFTPHONE_ENGINE_VERBOSE");
                  o.traceSip = qEnvironmentVariableIntValue("SOFTPHONE_ENGINE_VERBOSE") > 1;
                  auto client = std::make_unique<fake::EventTee>(std::make_unique<LinphoneClient>(o));
                  tee = client.get();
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

    QString status() const { return phone->status(); }
    void dial(const QString& number)
    {
        w->setNumber(number);
        w->button(QStringLiteral("Picture6"))->click();
    }
    void hangUp() { w->button(QStringLiteral("Picture8"))->click(); }
    bool told(rtc::MediaEventType type) const
    {
        return std::any_of(tee->events.begin(), tee->events.end(), [type](const rtc::Event& e) {
            return e.type == rtc::EventType::Media && e.mediaEventType == type;
        });
    }
    // RTP packets the phone has sent in its call so far.
    quint64 rtpSent() const
    {
        const std::shared_ptr<linphone::Call> call = tee->engine()->currentCall();
        if (!call)
            return 0;
        const std::shared_ptr<linphone::CallStats> stats = call->getAudioStats();
        const rtp_stats_t* rtp = stats ? linphone_call_stats_get_rtp_stats(stats->cPtr()) : nullptr;
        return rtp ? rtp->packet_sent : 0;
    }
};

// The far end plays its tone into the call but hears nowhere: it needs no sound
// server of its own (it refuses calls as busy when its player cannot open).
SipLab::Options farEndWithoutSound()
{
    SipLab::Options o;
    o.player = QStringLiteral("aubridge,nowhere");
    return o;
}

bool soundServer(const char* what)
{
    return QProcess::execute(qEnvironmentVariable("SOFTPHONE_SOUND_SERVER_CTL"), {QString::fromLatin1(what)}) == 0;
}

// The far end's tone is what the phone's speaker plays now (the test sink's
// monitor, recorded anew: a recorder does not outlive its server).
bool farEndHeard()
{
    TestSinkRecorder recorder(20);
    if (!recorder.started())
        return false;
    return QTest::qWaitFor(
        [&recorder] {
            const QByteArray last = recorder.last(400);
            if (last.size() < 400 * TestSinkRecorder::Rate / 1000 * 2)
                return false;
            double rms = 0;
            return toneShare(last, kToneHz, TestSinkRecorder::Rate, &rms) > 0.5 && rms > 300;
        },
        kWait);
}

}  // namespace

class TestSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("SOFTPHONE_SOUND_SERVER_CTL"), "run through with-pulse.sh");
        QVERIFY2(m_lab.start(), qPrintable(m_lab.error()));
    }
    void init() { m_lab.clearEvents(); }
    void cleanup() { soundServer("start"); }  // whatever a failed row left

    // The server restarts in a call: the phone sends all along, the call's
    // sound comes back on its own, the far end is heard again; one that stays
    // away long enough is told, and told back.
    void serverRestartedMidCall_data()
    {
        QTest::addColumn<int>("awayMs");
        QTest::newRow("restarted at once") << 0;
        QTest::newRow("away for a while") << 6000;
    }
    void serverRestartedMidCall()
    {
        QFETCH(int, awayMs);
        RealPhone phone(m_lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        phone.dial(SipLab::PeerUser);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QVERIFY(farEndHeard());
        QTRY_VERIFY_WITH_TIMEOUT(phone.rtpSent() > 50, kWait);

        QVERIFY(soundServer("stop"));
        // Without a server the phone still sends (silence), so the far end keeps the call.
        const quint64 before = phone.rtpSent();
        QTRY_VERIFY_WITH_TIMEOUT(phone.rtpSent() > before + 50, kWait);
        if (awayMs > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(phone.told(rtc::MediaEventType::SoundLost), kWait);
            QTest::qWait(awayMs - 4000);
            QVERIFY(phone.rtpSent() > before + 150);
        }
        QVERIFY(soundServer("start"));

        QVERIFY2(farEndHeard(), "the call's sound did not come back");
        const quint64 after = phone.rtpSent();
        QTRY_VERIFY_WITH_TIMEOUT(phone.rtpSent() > after + 50, kWait);
        QCOMPARE(phone.status(), status::Connected);
        if (awayMs > 0)
            QTRY_VERIFY_WITH_TIMEOUT(phone.told(rtc::MediaEventType::SoundBack), kWait);

        phone.hangUp();
        QVERIFY(m_lab.waitEvent("CALL_CLOSED", kWait));
    }

    // A call placed with no sound server: told at once; the server started
    // later brings the call's sound.
    void callPlacedWithoutSoundServer()
    {
        RealPhone phone(m_lab.server(), SipLab::PhoneUser, SipLab::PhonePassword);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::ReadyToCall, kWait);
        QVERIFY(soundServer("stop"));
        phone.dial(SipLab::PeerUser);
        QTRY_VERIFY_WITH_TIMEOUT(phone.told(rtc::MediaEventType::NoSound), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), status::Connected, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(phone.rtpSent() > 50, kWait);
        QVERIFY(soundServer("start"));
        QVERIFY2(farEndHeard(), "the call's sound did not come");
        QTRY_VERIFY_WITH_TIMEOUT(phone.told(rtc::MediaEventType::SoundBack), kWait);
        phone.hangUp();
        QVERIFY(m_lab.waitEvent("CALL_CLOSED", kWait));
    }

private:
    SipLab m_lab{farEndWithoutSound()};
};

QTEST_MAIN(TestSoundServer)
#include "tst_soundserver.moc"
