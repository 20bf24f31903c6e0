#pragma once

#include "rtc/IRTCSession.h"

#include <QString>

#include <functional>
#include <memory>

namespace linphone {
class Call;
class Core;
}  // namespace linphone

// One call of the engine. An outgoing session exists before its call: the call
// starts with AddParticipant. States are reported once each, in order. The phone
// holds the session; the client only watches it. When the last holder lets go
// of a session whose call still goes on, the call ends (a ringing one declined
// busy): no call outlives what the phone follows.
class LinphoneSession final : public rtc::IRTCSession {
public:
    LinphoneSession(std::weak_ptr<linphone::Core> core, std::shared_ptr<linphone::Call> call);
    ~LinphoneSession() override;

    rtc::Result AddParticipant(const QString& uri, const QString& name,
                               std::shared_ptr<rtc::IRTCParticipant>& participant) override;
    rtc::Result Answer() override;
    rtc::Result get_State(rtc::SessionState& state) const override;
    rtc::Result Terminate(rtc::TerminateReason reason) override;
    QString remoteName() const override;
    QString remoteUri() const override;
    rtc::Result SetMicrophoneMuted(bool muted) override;
    rtc::Result Hold(bool hold) override;
    rtc::CallQuality quality() const override;

    const std::shared_ptr<linphone::Call>& call() const { return m_call; }
    // True when the state is news: later than anything reported before.
    bool advanceTo(rtc::SessionState state);
    rtc::SessionState state() const { return m_state; }
    bool mediaStarted = false;
    bool heldByPeer = false;         // the far end's hold was reported
    bool encryptedTold = false;      // the phone was told the call's audio is encrypted
    bool encryptionRefused = false;  // ended here: its encryption never came on

    // Set by the client: lets Answer report "answering" through the event queue.
    std::function<void(rtc::SessionState)> onLocalState;
    // Set by the client: the call's sound is about to start (placing, answering).
    std::function<void()> beforeMedia;
    // Set by the client: the address the answer's media description carries
    // (see EngineRunner::mediaAddressFor); empty for the engine's own.
    std::function<QString()> answerAddress;
    // Set by the client: runs the placing of the call (the engine's settings
    // for new calls around it); without it the call is placed as it is.
    std::function<void(const std::function<void()>&)> placing;
    // Set by the client: a new call was placed for this session.
    std::function<void(const std::shared_ptr<linphone::Call>&)> onCallPlaced;

private:
    std::weak_ptr<linphone::Core> m_core;
    std::shared_ptr<linphone::Call> m_call;
    rtc::SessionState m_state = rtc::SessionState::Idle;
    bool m_reportedAny = false;
    bool m_ended = false;  // terminated or declined by us
};
