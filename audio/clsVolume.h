#pragma once

#include "audio/MixerDevice.h"

#include <array>
#include <memory>

class IUserNotifier;

// A simple view of the sound mixer: six well-known lines, each with a volume
// fader and a mute switch found once, a volume kept inside the fader's range, and
// two masks telling which faders and switches exist. GUI thread only.
class clsVolume {
public:
    // Line bits of the masks.
    enum Line : int { Wave = 1, Micro = 2, WaveIn = 4, LineIn = 8, CD = 16, MIDI = 32 };

    static const QString NoMixerMessage;  // "No mixer found!"

    clsVolume(const mixer::Opener& open, IUserNotifier* notifier);
    ~clsVolume();
    clsVolume(const clsVolume&) = delete;
    clsVolume& operator=(const clsVolume&) = delete;

    qint32 MinWaveVolume() const { return range(0).first; }
    qint32 MaxWaveVolume() const { return range(0).second; }
    qint32 MinMicVolume() const { return range(1).first; }
    qint32 MaxMicVolume() const { return range(1).second; }
    qint32 MinWavInVolume() const { return range(2).first; }
    qint32 MaxWavInVolume() const { return range(2).second; }
    qint32 MinLineInVolume() const { return range(3).first; }
    qint32 MaxLineInVolume() const { return range(3).second; }
    qint32 MinCDVolume() const { return range(4).first; }
    qint32 MaxCDVolume() const { return range(4).second; }
    qint32 MinMidVolume() const { return range(5).first; }
    qint32 MaxMidVolume() const { return range(5).second; }

    qint32 WaveVolume() const { return volume(0); }
    qint32 MicroVolume() const { return volume(1); }
    qint32 WaveInVolume() const { return volume(2); }
    qint32 LineInVolume() const { return volume(3); }
    qint32 CD_Volume() const { return volume(4); }
    qint32 MIDIVolume() const { return volume(5); }

    qint32 WaveMute() const { return mute(0); }
    qint32 MicroMute() const { return mute(1); }
    qint32 WaveInMute() const { return mute(2); }
    qint32 LineInMute() const { return mute(3); }
    qint32 CD_Mute() const { return mute(4); }
    qint32 MIDIMute() const { return mute(5); }

    void WaveVolume(qint32 NewVolume) { setVolume(0, NewVolume); }
    void MicroVolume(qint32 NewVolume) { setVolume(1, NewVolume); }
    void WaveInVolume(qint32 NewVolume) { setVolume(2, NewVolume); }
    void LineInVolume(qint32 NewVolume) { setVolume(3, NewVolume); }
    void CD_Volume(qint32 NewVolume) { setVolume(4, NewVolume); }
    void MIDIVolume(qint32 NewVolume) { setVolume(5, NewVolume); }

    void WaveMute(qint32 NewValue) { setMute(0, NewValue); }
    void MicroMute(qint32 NewValue) { setMute(1, NewValue); }
    void WaveInMute(qint32 NewValue) { setMute(2, NewValue); }
    void LineInMute(qint32 NewValue) { setMute(3, NewValue); }
    void CD_Mute(qint32 NewValue) { setMute(4, NewValue); }
    void MIDIMute(qint32 NewValue) { setMute(5, NewValue); }

    bool VolumeExists(int mask) const { return (m_volumeMask & mask) != 0; }
    bool MuteExists(int mask) const { return (m_muteMask & mask) != 0; }

    bool lastCallSucceeded() const { return m_lastOk; }

    // Opens the mixer again and finds its lines anew, with no message when
    // there is none: the desktop's default device of the moment, and a sound
    // server restarted since. False when no mixer opened (the masks are 0).
    bool reopen(const mixer::Opener& open);

private:
    struct LineState {
        std::optional<mixer::Control> volume;
        std::optional<mixer::Control> mute;
    };

    void findLines();
    bool GetControl(mixer::ComponentType type, int slot, int bit);
    std::pair<qint32, qint32> range(int slot) const;
    qint32 volume(int slot) const;
    qint32 mute(int slot) const;
    qint32 GetControlValue(const std::optional<mixer::Control>& control) const;
    void SetControlValue(const std::optional<mixer::Control>& control, qint32 value);
    void setVolume(int slot, qint32 value);
    void setMute(int slot, qint32 value);

    std::unique_ptr<mixer::IMixerDevice> m_mixer;
    std::array<LineState, 6> m_lines;
    int m_volumeMask = 0;
    int m_muteMask = 0;
    bool m_lastOk = true;
};
