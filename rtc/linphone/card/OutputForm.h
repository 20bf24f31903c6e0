#pragma once

#include <optional>
#include <string>

namespace card {

// What the desktop's sound server says of the device a card plays on: the
// sink's "device.form_factor" ("headset", "speaker", "internal"...; empty when
// it says none) and the type of its active port ("headphones", "speaker",
// "hdmi"...; empty when unknown).
struct OutputForm {
    std::string formFactor;
    std::string portType;
};

// The sink that the card of that name plays on now: the server's default sink
// for the card that follows it (defaultCardName()), else the sink the card is
// named after. None when no sound server answers in time or no sink matches.
// Asks the server and waits for its answer (a few milliseconds on a local
// socket): call it where a call's sound is about to start, not on a tick.
std::optional<OutputForm> outputFormOf(const std::string& cardName);

// The port type's word ("headphones" for PA_DEVICE_PORT_TYPE_HEADPHONES...);
// empty for an unknown one.
std::string portTypeName(unsigned int type);

}  // namespace card
