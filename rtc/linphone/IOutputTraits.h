#pragma once

#include <QString>

#include <optional>

// What the desktop says of the device a call's sound plays on: its form
// ("headset", "headphone", "handset", "speaker", "internal"...; the sound
// server's device.form_factor) and the type of its active port
// ("headphones", "headset", "speaker", "hdmi"...). Either may be empty.
struct OutputTraits {
    QString formFactor;
    QString portType;
};

// Looks the traits up for the engine's sound card of a name; the real one asks
// the sound server, tests hand in their own.
class IOutputTraits {
public:
    virtual ~IOutputTraits() = default;
    // None when nothing is known of it (no sound server, no such device).
    virtual std::optional<OutputTraits> traitsOf(const QString& cardName) = 0;
};
