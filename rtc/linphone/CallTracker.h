#pragma once

#include "rtc/IRTCClient.h"

#include <linphone++/linphone.hh>

#include <QObject>

#include <cstddef>
#include <map>
#include <memory>

class EngineRunner;
class IncomingAudioWatch;
class EventQueue;
class LinphoneSession;
class RingPlayer;
class SoundDevices;
namespace card {
enum class SoundNews;
}

// Follows the engine's calls and turns their states into the sessions' events:
// each call with its session (the phone holds those) until the engine releases
// it. Outgoing sessions are made here; an incoming call gets one when the phone
// listens and the call can be told to come from the account's server, and is
// declined otherwise. Plays the ring-back while the far end rings. GUI thread,
// inside the engine's run.
class CallTracker {
public:
    CallTracker(EngineRunner& engine, EventQueue& events, RingPlayer& rings, SoundDevices& sound);
    ~CallTracker();

    void setListenMode(rtc::ListenMode mode) { m_listen = mode; }
    // A session for a call to be placed (AddParticipant places it).
    std::shared_ptr<LinphoneSession> createOutgoing();
    void onCallState(const std::shared_ptr<linphone::Call>& call, linphone::Call::State state);
    // What the sound card says of the call's sound, as media events: the
    // sound lost with the sound server, back, or no server at all.
    void onSoundNews(card::SoundNews news);
    // The engine turned the call's media encryption on or off (ZRTP's key
    // exchange ends after the media started).
    void onCallEncryption(const std::shared_ptr<linphone::Call>& call, bool encrypted);

    // Calls followed still: none once the engine has released them.
    std::size_t tracked() const { return m_sessions.size(); }

    // How long a call whose encryption is mandatory may stream before its
    // encryption is on (ZRTP's key exchange takes well under a second).
    static constexpr int EncryptionWaitMs = 10000;

private:
    void track(const std::shared_ptr<LinphoneSession>& session, const std::shared_ptr<linphone::Call>& call);
    // The call, when given, tells why a disconnection happened.
    void report(const std::shared_ptr<LinphoneSession>& session, rtc::SessionState state,
                const std::shared_ptr<linphone::Call>& call = nullptr);
    struct EndReason {
        int status = 0;
        QString text;
    };
    // `answered`: the call had been connected when it ended.
    static EndReason endReason(const linphone::Call& call, bool answered);
    void mediaEvent(rtc::MediaEventType type, bool encrypted = false);
    // Ends the call unless its media is encrypted within EncryptionWaitMs.
    void requireEncryption(const std::shared_ptr<LinphoneSession>& session,
                           const std::shared_ptr<linphone::Call>& call);

    EngineRunner& m_engine;
    EventQueue& m_events;
    RingPlayer& m_rings;
    SoundDevices& m_sound;
    rtc::ListenMode m_listen = rtc::ListenMode::None;
    // Each call is held here: the engine's C++ object for a call lives only while
    // someone holds it, and a new one, perhaps at the same address, would come
    // with the call's next state once the phone had let go.
    struct TrackedCall {
        std::shared_ptr<linphone::Call> call;
        std::weak_ptr<LinphoneSession> session;
    };
    std::map<const linphone::Call*, TrackedCall> m_sessions;
    const linphone::Call* m_ringbackCall = nullptr;  // the outgoing call it rings for; never dereferenced
    // NoSound or SoundLost said for the calls of the moment, SoundBack not yet.
    bool m_soundMissingTold = false;
    // The far end's audio of the streaming call; the call it follows, never dereferenced.
    std::unique_ptr<IncomingAudioWatch> m_audioWatch;
    const linphone::Call* m_audioWatched = nullptr;
    QObject m_timers;  // the context of this tracker's timers: none fires after it
};
