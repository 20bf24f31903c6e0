#pragma once

#include "phone/PhoneState.h"

#include <QString>

#include <memory>

namespace rtc {
class IRTCParticipant;
class IRTCSession;
}  // namespace rtc

// The call the window shows: its state, the engine's session (none while the
// number is being dialled) and whom it is with.
struct CurrentCall {
    CallState state = CallState::None;
    std::shared_ptr<rtc::IRTCSession> session;
    std::shared_ptr<rtc::IRTCParticipant> participant;  // the called party of an outgoing call
    QString callerName;                                 // an incoming call's caller
    QString callerUri;
};
