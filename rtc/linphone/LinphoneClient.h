#pragma once

#include "rtc/IRTCClient.h"
#include "rtc/IRTCTuning.h"
#include "rtc/linphone/EngineOptions.h"

#include <QObject>

#include <cstddef>
#include <memory>

namespace linphone {
class Call;
class Core;
}  // namespace linphone

class AccountProvisioning;
class CallTracker;
class EngineListener;
class EngineRunner;
class EventQueue;
class RingPlayer;
class SoundDevices;

// The calling engine over liblinphone: the client interface the phone uses, in
// front of the parts that do the work, each in a file of its name:
// EngineRunner (the core, its configuration and logs, when it runs, the SIP
// socket's guard), CallTracker (calls to sessions), EventQueue (events to the
// phone's handler, in order), AccountProvisioning (profile, account and
// registration), SoundDevices (the tuning interface, the devices each call
// uses) and RingPlayer (ring and ring-back). Every liblinphone callback arrives
// inside the engine's run and reaches the phone's handler through the queue.
class LinphoneClient final : public QObject, public rtc::IRTCClient {
    Q_OBJECT
public:
    using Options = EngineOptions;

    explicit LinphoneClient(Options options);
    LinphoneClient();
    ~LinphoneClient() override;

    // Starts the engine's slowest one-time set-up ahead of the first client (see
    // EngineRunner::prepare()). Call it early, once.
    static void prepare();

    rtc::Result Initialize() override;
    rtc::Result put_EventFilter(int filter) override;
    rtc::Result put_ListenForIncomingSessions(rtc::ListenMode mode) override;
    rtc::Result SetPreferredMediaTypes(int mediaTypes, bool persistent) override;
    rtc::IRTCClientProvisioning* provisioning() override;
    rtc::Result CreateSession(rtc::SessionType type, const QString& localPhoneUri,
                              const std::shared_ptr<rtc::IRTCProfile>& profile, int flags,
                              std::shared_ptr<rtc::IRTCSession>& session) override;
    rtc::Result PlayRing(rtc::RingType type, bool play) override;
    rtc::Result SendDTMF(rtc::DtmfTone tone) override;
    rtc::Result InvokeTuningWizard(quintptr parentWindow) override;
    void setEventHandler(rtc::EventHandler handler) override;

    // The tuning wizard's view of the sound devices (what InvokeTuningWizard hands it).
    rtc::IRTCTuning& tuning();

    // For tests and the benchmark: the engine underneath.
    std::shared_ptr<linphone::Core> core() const;
    std::shared_ptr<linphone::Call> currentCall() const;
    // Datagrams refused because they did not come from the account's server.
    quint64 refusedDatagrams() const;
    bool ringbackPlaying() const;
    // Calls the client still follows: none once the engine has released them.
    std::size_t trackedCalls() const;
    int iterateInterval() const;
    // The desktop says the way to the network may have changed (an address, a
    // route, a resume from suspend): register again now, not at the engine's
    // next look at the network.
    void networkChanged();

private:
    Options m_options;
    std::unique_ptr<EngineRunner> m_engine;
    std::unique_ptr<EventQueue> m_events;
    std::unique_ptr<RingPlayer> m_rings;
    std::unique_ptr<SoundDevices> m_sound;
    std::unique_ptr<CallTracker> m_calls;
    std::unique_ptr<AccountProvisioning> m_accounts;
    std::shared_ptr<EngineListener> m_listener;
};
