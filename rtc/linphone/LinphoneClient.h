#pragma once

#include "rtc/IRTCClient.h"
#include "rtc/IRTCClientProvisioning.h"
#include "rtc/IRTCTuning.h"
#include "rtc/linphone/LocalRoute.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

#include <deque>
#include <map>
#include <memory>

namespace linphone {
class Account;
class Call;
class Core;
}  // namespace linphone

class OwnSound;
class RegistrationWatch;
class LevelMeter;
class LinphoneSession;
class LinphoneEvents;
class SipSocketGuard;

// The calling engine over liblinphone. The core lives on the GUI thread and runs
// (iterate()) when there is work: at once when a datagram from the account's
// server arrives on its SIP socket, often while a call, a registration or a
// recent exchange is under way, seldom otherwise. Every liblinphone callback
// arrives inside iterate(), and each is turned into an rtc::Event queued and
// handed to the phone's handler in order. Nothing of the engine is written to
// disk; the password lives only in its memory.
class LinphoneClient final : public QObject,
                             public rtc::IRTCClient,
                             public rtc::IRTCClientProvisioning,
                             public rtc::IRTCTuning {
    Q_OBJECT
public:
    struct Options {
        int iterateMs = 20;          // while an exchange is under way: the engine's own timers
        int callIterateMs = 200;     // during a call with nothing else going on: media runs on its own threads
        int idleIterateMs = 1000;    // when nothing is: registration refreshes, housekeeping
        QString ringResource = QStringLiteral(":/sounds/ring.wav");          // also the test tone
        QString ringbackResource = QStringLiteral(":/sounds/ringback.wav");  // empty: no ring-back
        int registerRetrySeconds = 10;  // after a failed registration or renewal
        // A CRLF towards the server this often keeps a home router's UDP mapping,
        // and with it the way in for calls, alive: the common mappings last 20 to
        // 30 s, and the engine's idle pace may delay it by a second. 0: none.
        int keepAliveMs = 15000;
        // "host[:port]" of the STUN server that tells the public address media is
        // offered on (and gathers ICE candidates); empty: the local address.
        QString stunServer;
        bool verbose = false;        // the engine's warnings reach our log (shown with --verbose)
        bool traceSip = false;       // the engine's messages too, whole SIP messages among them
        rtc::SoundChoice devices;    // the devices chosen in the tuning wizard; empty: the engine's defaults
        bool echoCancellation = true;
        // The one local address for SIP and media (the lab's 127.0.0.1); empty:
        // every address, the one towards the server offered.
        QString bindAddress;
        rtc::TuningWizard tuningWizard;  // none: InvokeTuningWizard fails
    };

    explicit LinphoneClient(Options options);
    LinphoneClient();
    ~LinphoneClient() override;

    // Starts, on a thread of its own, the engine's slowest one-time set-up (the
    // media encryption library's self-tests, a few hundred milliseconds), so
    // that it is done by the time the user has logged in. Call it early, once;
    // Initialize() waits for it when it has not finished.
    static void prepare();

    rtc::Result Initialize() override;
    rtc::Result put_EventFilter(int filter) override;
    rtc::Result put_ListenForIncomingSessions(rtc::ListenMode mode) override;
    rtc::Result SetPreferredMediaTypes(int mediaTypes, bool persistent) override;
    rtc::IRTCClientProvisioning* provisioning() override { return this; }
    rtc::Result CreateSession(rtc::SessionType type, const QString& localPhoneUri,
                              const std::shared_ptr<rtc::IRTCProfile>& profile, int flags,
                              std::shared_ptr<rtc::IRTCSession>& session) override;
    rtc::Result PlayRing(rtc::RingType type, bool play) override;
    rtc::Result SendDTMF(rtc::DtmfTone tone) override;
    rtc::Result InvokeTuningWizard(quintptr parentWindow) override;
    void setEventHandler(rtc::EventHandler handler) override;

    rtc::Result CreateProfile(const QString& profileXml, std::shared_ptr<rtc::IRTCProfile>& profile) override;
    rtc::Result EnableProfile(const std::shared_ptr<rtc::IRTCProfile>& profile, int registerFlags) override;

    // The tuning wizard's view of the sound devices.
    QVector<rtc::SoundDevice> devices() override;
    rtc::SoundChoice current() override;
    bool playTestTone(const QString& playbackId) override;
    bool startLevelMeter(const QString& captureId, LevelHandler onLevel) override;
    void stopLevelMeter() override;
    void apply(const rtc::SoundChoice& choice) override;

    // For tests and the benchmark: the engine underneath.
    std::shared_ptr<linphone::Core> core() const { return m_core; }
    std::shared_ptr<linphone::Call> currentCall() const;
    // Datagrams refused because they did not come from the account's server.
    quint64 refusedDatagrams() const;
    bool ringbackPlaying() const;
    // Calls the client still follows: none once the engine has released them.
    std::size_t trackedCalls() const { return m_sessions.size(); }
    int iterateInterval() const { return m_iterate.interval(); }
    // The desktop says the way to the network may have changed (an address, a
    // route, a resume from suspend): register again now, not at the engine's
    // next look at the network.
    void networkChanged();

private:
    friend class LinphoneEvents;
    void onRegistration(const std::shared_ptr<linphone::Account>& account, int linphoneState, int reason);
    void runEngine();
    void drainSocket();
    void schedule();
    void busyNow();
    void trustServer(const QString& hostPort);
    void playRingback(bool play);
    void onCallState(const std::shared_ptr<linphone::Call>& call, int linphoneState);
    bool serverGuarded() const;
    void report(const std::shared_ptr<LinphoneSession>& session, rtc::SessionState state);
    void queue(rtc::Event event);
    void flush();
    void track(const std::shared_ptr<LinphoneSession>& session, const std::shared_ptr<linphone::Call>& call);
    // Hands the engine the devices to use: the chosen ones where they exist, else
    // the desktop's defaults of the moment. Returns the devices known now.
    QVector<rtc::SoundDevice> useSoundDevices();

    Options m_options;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<LinphoneEvents> m_listener;
    QTimer m_iterate;
    SipSocketGuard* m_guard = nullptr;
    QElapsedTimer m_lastActivity;  // a datagram from the server, or one of our requests
    bool m_registering = false;
    bool m_kicked = false;  // an immediate run is queued
    rtc::EventHandler m_handler;
    int m_filter = 0;
    rtc::ListenMode m_listen = rtc::ListenMode::None;
    std::deque<rtc::Event> m_pending;
    // The calls followed, until the engine releases them, with their sessions
    // (the phone holds those). Each call is held here: the engine's C++ object for
    // a call lives only while someone holds it, and a new one, perhaps at the same
    // address, would come with the call's next state once the phone had let go.
    struct TrackedCall {
        std::shared_ptr<linphone::Call> call;
        std::weak_ptr<LinphoneSession> session;
    };
    std::map<const linphone::Call*, TrackedCall> m_sessions;
    std::vector<std::shared_ptr<linphone::Account>> m_accounts;
    rtc::SoundChoice m_chosen;  // in the tuning wizard (or handed in); empty: the desktop's default
    std::unique_ptr<OwnSound> m_ring;
    std::unique_ptr<OwnSound> m_testTone;
    std::unique_ptr<OwnSound> m_ringback;
    LevelMeter* m_level = nullptr;
    RegistrationWatch* m_watch = nullptr;
    LocalRoute m_route;  // the address the engine last used
    const linphone::Call* m_ringbackCall = nullptr;  // the outgoing call it rings for; never dereferenced
};
