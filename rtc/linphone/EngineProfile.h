#pragma once

#include "rtc/IRTCProfile.h"
#include "rtc/linphone/ProfileXml.h"

#include <utility>

// A profile as the engine keeps it: what CreateProfile read, for EnableProfile.
class EngineProfile final : public rtc::IRTCProfile {
public:
    explicit EngineProfile(ProfileXml xml) : data(std::move(xml)) {}
    ProfileXml data;
};
