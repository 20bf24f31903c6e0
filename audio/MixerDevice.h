#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// The mixer layer: the few operations the volume class needs of a sound mixer.
// Open the first mixer (the factory), find a line by what it is, find a control
// on that line, read and set one value. Closing is the object's destruction.
namespace mixer {

enum class ComponentType : quint32 {
    Speakers = 4,  // the master output
    Line = 0x1002,
    Microphone = 0x1003,
    Synthesizer = 0x1004,
    CompactDisc = 0x1005,
    WaveOut = 0x1008,
    Auxiliary = 0x1009,
};

enum class ControlType : quint32 {
    Volume = 0x50030001,
    Mute = 0x20010002,  // 1 muted, 0 not muted
};

struct Control {
    quint32 lineId = 0;
    quint32 controlId = 0;
    ControlType type = ControlType::Volume;
    qint32 minimum = 0;
    qint32 maximum = 0;
};

class IMixerDevice {
public:
    virtual ~IMixerDevice() = default;
    // The id of the line of that kind, if the mixer has one.
    virtual std::optional<quint32> findLine(ComponentType type) = 0;
    virtual std::optional<Control> findControl(quint32 lineId, ControlType type) = 0;
    virtual std::optional<qint32> value(const Control& control) = 0;
    virtual bool setValue(const Control& control, qint32 value) = 0;
};

// Opens the first mixer; empty when there is none.
using Opener = std::function<std::unique_ptr<IMixerDevice>()>;

}  // namespace mixer
