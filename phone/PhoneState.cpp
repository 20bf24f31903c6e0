/*
 * Maps the phone's state enums onto the main window's texts: a registration state onto its code
 * and its status-line text, and a call state onto the text of a live call. The return after each
 * switch covers a value outside the named members. None of the functions keeps any state.
 */
#include "phone/PhoneState.h"

#include "phone/CallStatus.h"

namespace phonestate {

QString code(RegState s)
{
    switch (s) {
    case RegState::NotRegistered:
        return regstate::NotRegistered;
    case RegState::Registering:
        return regstate::Registering;
    case RegState::Registered:
        return regstate::Registered;
    case RegState::Rejected:
        return regstate::Rejected;
    case RegState::LoggedOff:
        return regstate::LoggedOff;
    }
    return regstate::NotRegistered;
}

QString statusText(RegState s)
{
    switch (s) {
    case RegState::NotRegistered:
        return status::NotRegistered;
    case RegState::Registering:
        return status::Registering;
    case RegState::Registered:
        // Registered reads as ready to call, not as the name of a registration state.
        return status::ReadyToCall;
    case RegState::Rejected:
        return status::Rejected;
    case RegState::LoggedOff:
        return status::LoggedOff;
    }
    return status::NotRegistered;
}

QString statusText(CallState s)
{
    switch (s) {
    case CallState::Ringing:
        return status::Incoming;
    case CallState::Answering:
        return status::Answering;
    case CallState::InProgress:
        return status::InProgress;
    case CallState::Connected:
        return status::Connected;
    // No call and dialling have no text of their own; StatusLine::showCall writes nothing for an
    // empty result.
    case CallState::None:
    case CallState::Dialling:
        break;
    }
    return QString();
}

}  // namespace phonestate
