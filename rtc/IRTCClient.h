#pragma once

#include "rtc/RtcTypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace rtc {

class IRTCClientProvisioning;
class IRTCProfile;
class IRTCSession;

using EventHandler = std::function<void(const Event&)>;

// The calling engine. Lives on the GUI thread; every call and every event happens
// there. Events go to the one handler set with setEventHandler (the phone's
// "client with events"), and only those the event filter lets through.
//
// What a caller may rely on about events:
// - None arrives inside a call to the client or to one of its sessions, nor inside
//   setEventHandler: what an operation sets off (the end of a session inside
//   Terminate) is queued and arrives after the operation has returned, so a
//   caller's state is never changed under it while it is in such a call.
// - They arrive later, from the GUI thread's event loop, in the order the engine
//   raised them, one at a time. A handler that runs a nested event loop (a modal
//   dialog) may receive the next ones inside that loop, still in order.
// - Those still queued when the client is destroyed are dropped; a session's
//   get_State may already tell a state whose event has not arrived yet.
class IRTCClient {
public:
    virtual ~IRTCClient() = default;

    virtual Result Initialize() = 0;
    virtual Result put_EventFilter(int filter) = 0;
    virtual Result put_ListenForIncomingSessions(ListenMode mode) = 0;
    virtual Result SetPreferredMediaTypes(int mediaTypes, bool persistent) = 0;

    // The provisioning side of the same client; null when the client has none.
    virtual IRTCClientProvisioning* provisioning() = 0;

    virtual Result CreateSession(SessionType type, const QString& localPhoneUri,
                                 const std::shared_ptr<IRTCProfile>& profile, int flags,
                                 std::shared_ptr<IRTCSession>& session) = 0;
    virtual Result PlayRing(RingType type, bool play) = 0;
    virtual Result SendDTMF(DtmfTone tone) = 0;
    // parentWindow is the native id of the window the wizard is modal to (0: none).
    virtual Result InvokeTuningWizard(quintptr parentWindow) = 0;

    virtual void setEventHandler(EventHandler handler) = 0;
};

using ClientFactory = std::function<std::unique_ptr<IRTCClient>()>;

}  // namespace rtc
