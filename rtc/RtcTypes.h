#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// Value types and numeric codes of the calling-engine interface. The numbers are
// part of the contract with the phone's rules (phone/): they are what the event
// handlers switch on and what the status line shows when an operation fails.
namespace rtc {

// 32-bit signed result of every engine operation; failures are negative.
using Result = std::int32_t;

namespace result {
constexpr Result Ok = 0;
constexpr Result Fail = static_cast<Result>(0x80004005u);        // unspecified failure
constexpr Result NoObject = static_cast<Result>(0x80004003u);    // no such object (no session, no client)
constexpr Result InvalidArg = static_cast<Result>(0x80070057u);  // an argument out of range
constexpr Result NotInitialized = static_cast<Result>(0x80EE0004u);
constexpr Result InvalidProfile = static_cast<Result>(0x80EE0005u);  // profile text not usable
constexpr Result InvalidSessionState = static_cast<Result>(0x80EE0014u);
constexpr Result NotAvailable = static_cast<Result>(0x80EE0020u);  // no engine on this build

inline bool failed(Result r)
{
    return r < 0;
}
inline bool succeeded(Result r)
{
    return r >= 0;
}
}  // namespace result

enum class EventType : int {
    Client = 0,
    RegistrationStateChange = 1,
    SessionStateChange = 2,
    Media = 5,
};

// Bits of put_EventFilter: 1 client, 2 registration, 4 session state, 32 media.
namespace eventfilter {
constexpr int Client = 1;
constexpr int RegistrationStateChange = 2;
constexpr int SessionStateChange = 4;
constexpr int Media = 32;
// The bit that lets events of that type through (each type's bit is 1 << its value).
constexpr int of(EventType type)
{
    return 1 << static_cast<int>(type);
}
static_assert(of(EventType::Client) == Client && of(EventType::RegistrationStateChange) == RegistrationStateChange
              && of(EventType::SessionStateChange) == SessionStateChange && of(EventType::Media) == Media);
}  // namespace eventfilter

enum class RegistrationState : int {
    NotRegistered = 0,
    Registering = 1,
    Registered = 2,
    Rejected = 3,
    Unregistering = 4,
    Error = 5,
    LoggedOff = 6,
};

enum class SessionState : int {
    Idle = 0,
    Incoming = 1,
    Answering = 2,
    InProgress = 3,
    Connected = 4,
    Disconnected = 5,
};

enum class SessionType : int {
    PcToPc = 0,
    PcToPhone = 1,
};

// Flag of CreateSession that makes the engine use exactly the profile given.
constexpr int SessionFlagUseProfile = 1;

enum class TerminateReason : int {
    Normal = 0,
    Busy = 2,  // a ringing call declined as busy; any other call ends as with Normal
    Reject = 3,
    Shutdown = 5,
};

enum class ListenMode : int {
    None = 0,
    Listen = 1,
    ListenBoth = 2,
};

// Media type bits of SetPreferredMediaTypes and media events.
namespace mediatype {
constexpr int AudioSend = 1;
constexpr int AudioReceive = 2;
}  // namespace mediatype

enum class MediaEventType : int {
    Stopped = 0,
    Started = 1,
    // The call's sound went with the sound server (killed, restarted) and has
    // not come back within a few seconds; the call itself goes on, sending silence.
    SoundLost = 2,
    // The call's sound is back after SoundLost or NoSound, on the server's
    // default devices.
    SoundBack = 3,
    // No sound server answers for a call being placed or answered: it has no sound.
    NoSound = 4,
    // The call is connected and its audio flows out, but none of the far end's
    // has come for a few seconds: the network between drops it (a router or
    // firewall the phone could not get through). Once per silent stretch.
    NoIncomingAudio = 5,
    // The far end put the call on hold (a re-INVITE without its sound), and took
    // it off again.
    HeldByPeer = 7,
    ResumedByPeer = 8,
};

// How the line of a connected call fares, from the engine's RTCP figures; all
// zero and `known` false until the first report.
struct CallQuality {
    bool known = false;
    float lossPercent = 0;  // of the far end's packets lost on the way here, and of ours there, the worse
    float jitterMs = 0;     // interarrival jitter of what comes in
    float roundTripMs = 0;
    float rating = 0;  // the engine's own, 0 (bad) to 5 (good)
};

enum class RingType : int {
    Phone = 0,
};

// Register flags of EnableProfile; 7 asks for everything.
constexpr int RegisterAll = 7;

// 0..9 digits, 10 star, 11 pound.
enum class DtmfTone : int {
    D0 = 0,
    D1,
    D2,
    D3,
    D4,
    D5,
    D6,
    D7,
    D8,
    D9,
    Star = 10,
    Pound = 11,
};

class IRTCSession;

// One engine event as a value: the fields that belong to its type are set, the
// others keep their defaults.
struct Event {
    EventType type = EventType::Client;
    RegistrationState registrationState = RegistrationState::NotRegistered;
    SessionState sessionState = SessionState::Idle;
    std::shared_ptr<IRTCSession> session;  // session state changes only
    // Why a session ended, for telling the person (Disconnected only): the final
    // SIP status code that ended it (a failed or refused call: 404, 486, 488...;
    // 0 when none, as for a call hung up by either side), and the engine's short
    // reason text in English (empty when it gave none). Never a rule's input.
    int disconnectStatus = 0;
    QString disconnectReason;
    // Why the registration could not be made, for telling the person (with
    // NotRegistered only, once per problem): a sentence in English that names
    // the server and the reason ("Could not register with sip.example.net:5061
    // over TLS: its certificate has expired. Nothing was sent to it."); empty
    // otherwise. Over TLS only, for now.
    QString registrationProblem;
    MediaEventType mediaEventType = MediaEventType::Stopped;
    int mediaType = 0;
    // With Started: the call's audio is encrypted both ways (SRTP, DTLS-SRTP or
    // ZRTP). Encryption that comes on after the media started (ZRTP's key
    // exchange) is told by another Started with this true; a call in the clear
    // never has it.
    bool mediaEncrypted = false;
};

}  // namespace rtc
