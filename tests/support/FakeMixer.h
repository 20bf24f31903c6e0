/*
 * Models a sound mixer whose lines live in a test-owned FakeMixerState. Devices made by opener()
 * hold a reference to that state, so the code under test and the test read and write the same
 * FakeLine values. A line's id is its ComponentType cast to quint32, and findControl, value and
 * setValue cast it back. The state must outlive the opener and every device made from it.
 */
#pragma once

#include "audio/MixerDevice.h"

#include <QMap>

namespace fake {

// A sound mixer for tests, configured line by line. The test keeps the state;
// the devices opened from it read and write that state.
struct FakeLine {
    // volume and mute say whether the line has that control at all; when false, findControl
    // answers nullopt for it.
    bool volume = true;
    qint32 minimum = 0;
    qint32 maximum = 65535;
    bool mute = true;
    qint32 level = 0;
    qint32 muted = 0;
    // Counts setValue calls on either control.
    int writes = 0;
};

class FakeMixerState {
public:
    QMap<mixer::ComponentType, FakeLine> lines;
    bool present = true;  // false: no mixer opens

    // Returned by value, so call opener() on the stored copy, since the factory captures the
    // address of the object it was called on.
    static FakeMixerState speakersAndMic()
    {
        FakeMixerState s;
        s.lines[mixer::ComponentType::Speakers] = FakeLine{};
        s.lines[mixer::ComponentType::Microphone] = FakeLine{};
        return s;
    }

    mixer::Opener opener();
};

class FakeMixerDevice final : public mixer::IMixerDevice {
public:
    explicit FakeMixerDevice(FakeMixerState& state) : m_state(state) {}

    std::optional<quint32> findLine(mixer::ComponentType type) override
    {
        if (!m_state.lines.contains(type))
            return std::nullopt;
        return static_cast<quint32>(type);
    }
    std::optional<mixer::Control> findControl(quint32 lineId, mixer::ControlType type) override
    {
        // Non-const operator[], so an id that findLine did not give inserts a default line.
        const FakeLine& line = m_state.lines[static_cast<mixer::ComponentType>(lineId)];
        if ((type == mixer::ControlType::Volume && !line.volume) || (type == mixer::ControlType::Mute && !line.mute))
            return std::nullopt;
        mixer::Control c;
        c.lineId = lineId;
        c.type = type;
        c.minimum = type == mixer::ControlType::Volume ? line.minimum : 0;
        // The mute control's range is always 0 to 1, while volume takes the line's range, 0 to
        // 65535 by default.
        c.maximum = type == mixer::ControlType::Volume ? line.maximum : 1;
        return c;
    }
    std::optional<qint32> value(const mixer::Control& c) override
    {
        const FakeLine& line = m_state.lines[static_cast<mixer::ComponentType>(c.lineId)];
        return c.type == mixer::ControlType::Volume ? line.level : line.muted;
    }
    bool setValue(const mixer::Control& c, qint32 v) override
    {
        FakeLine& line = m_state.lines[static_cast<mixer::ComponentType>(c.lineId)];
        (c.type == mixer::ControlType::Volume ? line.level : line.muted) = v;
        ++line.writes;
        return true;
    }

private:
    FakeMixerState& m_state;
};

inline mixer::Opener FakeMixerState::opener()
{
    return [this]() -> std::unique_ptr<mixer::IMixerDevice> {
        if (!present)
            return nullptr;
        return std::make_unique<FakeMixerDevice>(*this);
    };
}

}  // namespace fake
