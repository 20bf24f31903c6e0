/*
 * Provisioning side of the calling engine: CreateProfile turns profile text into an opaque
 * profile, which EnableProfile then takes back along with register flags.
 */
#pragma once

#include "rtc/RtcTypes.h"

#include <QString>

#include <memory>

namespace rtc {

class IRTCProfile;

class IRTCClientProvisioning {
public:
    virtual ~IRTCClientProvisioning() = default;

    virtual Result CreateProfile(const QString& profileXml, std::shared_ptr<IRTCProfile>& profile) = 0;
    virtual Result EnableProfile(const std::shared_ptr<IRTCProfile>& profile, int registerFlags) = 0;
};

}  // namespace rtc
