#pragma once

#include "rtc/RtcTypes.h"

#include <QString>

#include <memory>

namespace rtc {

// The far end of a session. Only kept by the phone; it carries the address it was
// invited with so that a caller can show or log it.
class IRTCParticipant {
public:
    virtual ~IRTCParticipant() = default;
    virtual QString uri() const = 0;
    virtual QString name() const = 0;
};

// One call. Owned jointly (shared_ptr) by the engine and whoever holds it; dropping
// the last reference does not end the call.
class IRTCSession {
public:
    virtual ~IRTCSession() = default;

    virtual Result AddParticipant(const QString& uri, const QString& name,
                                  std::shared_ptr<IRTCParticipant>& participant) = 0;
    virtual Result Answer() = 0;
    virtual Result get_State(SessionState& state) const = 0;
    virtual Result Terminate(TerminateReason reason) = 0;

    // Who is at the other end, as the signalling names them (for showing, never
    // for deciding): a display name, possibly empty, and the address.
    virtual QString remoteName() const { return {}; }
    virtual QString remoteUri() const { return {}; }

    // The person's microphone in this call: muted, the far end hears silence
    // while the call's audio keeps flowing.
    virtual Result SetMicrophoneMuted(bool muted)
    {
        (void)muted;
        return result::NotAvailable;
    }
    // Holds the call (the far end stops hearing the person and is told so) and
    // takes it off hold.
    virtual Result Hold(bool hold)
    {
        (void)hold;
        return result::NotAvailable;
    }
    virtual CallQuality quality() const { return {}; }
};

}  // namespace rtc
