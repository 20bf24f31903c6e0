#pragma once

#include <QString>

// The phone's state as values. The rules read these, never the status line: the
// status line's text is made from them (StatusLine).

// Where the account's registration stands, as the engine last reported a change.
enum class RegState {
    NotRegistered,  // from start-up, and after a failure or a lapse
    Registering,
    Registered,  // the only state in which calls are placed
    Rejected,
    LoggedOff,
};

// The call the window shows, if any.
enum class CallState {
    None,        // no call
    Dialling,    // the number's tones are sounding; no call exists yet
    Ringing,     // an incoming call rings here
    Answering,   // the ringing call was answered, not yet connected
    InProgress,  // an outgoing call is on its way
    Connected,
};

// The two layouts of the call controls.
enum class ControlLayout { Idle, InCall };

namespace phonestate {

// A call that the engine holds and the status line names ("Incoming" to "Connected").
constexpr bool isLive(CallState s)
{
    return s == CallState::Ringing || s == CallState::Answering || s == CallState::InProgress
        || s == CallState::Connected;
}

// The registration state code of the main window: "NOTREGISTERED", "REGISTERED", ...
QString code(RegState s);
// The status line's text for a registration state: "Ready To Call ...", ...
QString statusText(RegState s);
// The status line's text for a live call: "Incoming", "Answering", "Inprogress",
// "Connected"; empty for the others, which have no text of their own.
QString statusText(CallState s);

}  // namespace phonestate
