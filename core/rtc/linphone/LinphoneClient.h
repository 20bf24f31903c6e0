#pragma once

#include "IRTCClient.h"
#include "IRTCClientProvisioning.h"
#include "TuningDevices.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>

namespace linphone {
class Account;
class Call;
class Core;
}  // namespace linphone

class QSoundEffect;
class LinphoneSession;
class LinphoneEvents;

// The calling engine over liblinphone. The core lives on the GUI thread: a timer
// runs iterate(), every liblinphone callback arrives inside it, and each is turned
// into an rtc::Event queued and handed to the phone's handler in order. Nothing of
// the engine is written to disk; the password lives only in its memory.
class LinphoneClient final : public QObject,
                             public rtc::IRTCClient,
                             public rtc::IRTCClientProvisioning,
                             public ITuningBackend {
    Q_OBJECT
public:
    struct Options {
        int iterateMs = 20;          // sets the latency of everything
        QString ringResource = QStringLiteral(":/sounds/ring.wav");
        int registerRetrySeconds = 10;
        bool verbose = false;        // engine log at message level (whole SIP messages)
        QString settingsPath;        // INI file keeping the sound devices chosen; empty: none
    };

    explicit LinphoneClient(Options options);
    LinphoneClient();
    ~LinphoneClient() override;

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
    QVector<SoundDevice> devices() override;
    SoundChoice current() override;
    bool playTestTone(const QString& playbackId) override;
    void apply(const SoundChoice& choice) override;

    // For tests and the benchmark: the engine underneath.
    std::shared_ptr<linphone::Core> core() const { return m_core; }
    std::shared_ptr<linphone::Call> currentCall() const;

private:
    friend class LinphoneEvents;
    void onRegistration(int linphoneState, int reason);
    void onCallState(const std::shared_ptr<linphone::Call>& call, int linphoneState);
    bool cameThroughServer(const std::shared_ptr<linphone::Call>& call) const;
    void report(const std::shared_ptr<LinphoneSession>& session, rtc::SessionState state);
    void queue(rtc::Event event);
    void flush();
    void track(const std::shared_ptr<LinphoneSession>& session, const std::shared_ptr<linphone::Call>& call);
    void applyDevices(const SoundChoice& choice);
    QString deviceName(const QString& id);

    Options m_options;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<LinphoneEvents> m_listener;
    QTimer m_iterate;
    rtc::EventHandler m_handler;
    int m_filter = 0;
    rtc::ListenMode m_listen = rtc::ListenMode::None;
    std::deque<rtc::Event> m_pending;
    // Live sessions by their call; the phone holds them too.
    std::map<const linphone::Call*, std::weak_ptr<LinphoneSession>> m_sessions;
    std::vector<std::shared_ptr<linphone::Account>> m_accounts;
    QString m_serverHost;  // of the enabled profile: incoming calls must come from it
    int m_serverPort = 5060;
    QSoundEffect* m_ring = nullptr;
    QSoundEffect* m_testTone = nullptr;
};
