#pragma once

#include "rtc/linphone/IOutputTraits.h"

// The traits of the sink the engine's card plays on, as the desktop's sound
// server tells them (card/OutputForm.h). Asks the server each time: a headset
// plugged in between calls is seen at the next. GUI thread.
class DesktopOutputTraits final : public IOutputTraits {
public:
    std::optional<OutputTraits> traitsOf(const QString& cardName) override;
};
