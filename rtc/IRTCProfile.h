#pragma once

namespace rtc {

// A provisioning profile created from the profile text. Opaque to the phone: it is
// only handed back to the engine when enabling it and when creating sessions.
class IRTCProfile {
public:
    virtual ~IRTCProfile() = default;
};

}  // namespace rtc
