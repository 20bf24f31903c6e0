/*
 * Keeps up to six mixer lines, each with an optional volume fader and mute switch found when the
 * mixer is opened. It sets a bit in one mask per fader found and in another per switch. Getters
 * and setters go through slot indexes 0 to 5. Reads give 0 when something is missing, and writes
 * record whether they succeeded. reopen clears the state and finds the lines again on a new mixer.
 */
#include "audio/clsVolume.h"

#include "common/IUserNotifier.h"

#include <algorithm>

const QString clsVolume::NoMixerMessage = QStringLiteral("No mixer found!");

clsVolume::clsVolume(const mixer::Opener& open, IUserNotifier* notifier)
{
    m_mixer = open ? open() : nullptr;
    if (!m_mixer) {
        if (notifier)
            notifier->notify(NoMixerMessage, appinfo::Title, NoticeIcon::None, nullptr);
        return;
    }
    findLines();
}

bool clsVolume::reopen(const mixer::Opener& open)
{
    m_mixer = open ? open() : nullptr;
    // Cleared first, so lines of the old mixer cannot survive into the new one.
    m_lines = {};
    m_volumeMask = 0;
    m_muteMask = 0;
    if (!m_mixer)
        return false;
    findLines();
    return true;
}

void clsVolume::findLines()
{
    using mixer::ComponentType;
    GetControl(ComponentType::Speakers, 0, Wave);
    GetControl(ComponentType::Microphone, 1, Micro);
    GetControl(ComponentType::WaveOut, 2, WaveIn);
    // Slot 3 takes the Line fader, or the Auxiliary one when Line has none.
    if (!GetControl(ComponentType::Line, 3, LineIn))
        GetControl(ComponentType::Auxiliary, 3, LineIn);
    GetControl(ComponentType::CompactDisc, 4, CD);
    GetControl(ComponentType::Synthesizer, 5, MIDI);
}

clsVolume::~clsVolume() = default;

// Finds the line's fader and, only when there is one, the switch on the very same
// line. True when the fader was found.
bool clsVolume::GetControl(mixer::ComponentType type, int slot, int bit)
{
    const std::optional<quint32> line = m_mixer->findLine(type);
    if (!line)
        return false;
    // A line whose fader is missing leaves its slot's volume empty and its mask bit clear.
    LineState& state = m_lines[static_cast<size_t>(slot)];
    state.volume = m_mixer->findControl(*line, mixer::ControlType::Volume);
    if (!state.volume)
        return false;
    m_volumeMask |= bit;
    // The switch is looked up on the very same line id as the fader.
    state.mute = m_mixer->findControl(*line, mixer::ControlType::Mute);
    if (state.mute)
        m_muteMask |= bit;
    return true;
}

std::pair<qint32, qint32> clsVolume::range(int slot) const
{
    const auto& v = m_lines[static_cast<size_t>(slot)].volume;
    // A slot with no fader reports the range (0, 0).
    return v ? std::make_pair(v->minimum, v->maximum) : std::make_pair(0, 0);
}

qint32 clsVolume::GetControlValue(const std::optional<mixer::Control>& control) const
{
    if (!m_mixer || !control)
        return 0;
    // A failed read also gives 0, the same as a missing control.
    return m_mixer->value(*control).value_or(0);
}

void clsVolume::SetControlValue(const std::optional<mixer::Control>& control, qint32 value)
{
    // False when there is no mixer, no control or the write fails; read back by lastCallSucceeded.
    m_lastOk = m_mixer && control && m_mixer->setValue(*control, value);
}

qint32 clsVolume::volume(int slot) const
{
    return GetControlValue(m_lines[static_cast<size_t>(slot)].volume);
}
qint32 clsVolume::mute(int slot) const
{
    return GetControlValue(m_lines[static_cast<size_t>(slot)].mute);
}

void clsVolume::setVolume(int slot, qint32 value)
{
    const auto [lo, hi] = range(slot);
    // Clamped into the fader's range, for example 70000 into 0 to 65536 becomes 65536. max(lo, hi)
    // keeps std::clamp's bounds ordered even if the device reports them reversed.
    SetControlValue(m_lines[static_cast<size_t>(slot)].volume, std::clamp(value, lo, std::max(lo, hi)));
}

void clsVolume::setMute(int slot, qint32 value)
{
    // Mute values are passed through unclamped.
    SetControlValue(m_lines[static_cast<size_t>(slot)].mute, value);
}
