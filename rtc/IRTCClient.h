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
