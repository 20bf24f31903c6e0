#pragma once

#include "rtc/IRTCTuning.h"
#include "rtc/linphone/IOutputTraits.h"

#include <memory>

class EngineRunner;
class LevelMeter;
class OwnSound;
class RingPlayer;

// The engine's sound devices as the tuning wizard sees them (our cards on the
// sound server, card/DesktopCard.h), and the devices each call uses: the ones
// chosen while they exist, else the card "Default", which plays on and
// records from the desktop's default devices of the moment. The sounds we play
// ourselves (the ring, the ring-back, the test tone) go to the sound server's
// device of the same name, else to its default. Each call runs the echo
// canceller only where it is needed (EchoChoice: not on a headset or
// headphones), and never when the person turned it off. GUI thread.
class SoundDevices final : public rtc::IRTCTuning {
public:
    // `testToneResource`: the sound the wizard's test plays; `outputs`: what is
    // known of the playback devices (none: the sound server is asked).
    SoundDevices(const EngineRunner& engine, RingPlayer& rings, QString testToneResource,
                 std::unique_ptr<IOutputTraits> outputs = nullptr);
    ~SoundDevices() override;

    QVector<rtc::SoundDevice> devices() override;
    rtc::SoundChoice current() override;
    bool playTestTone(const QString& playbackId) override;
    bool startLevelMeter(const QString& captureId, LevelHandler onLevel) override;
    void stopLevelMeter() override;
    void apply(const rtc::SoundChoice& choice) override;

    // Hands the engine the devices to use now (before a call's sound starts),
    // and whether the call cancels echo on them. Returns the devices known now.
    QVector<rtc::SoundDevice> useSoundDevices();

private:
    const EngineRunner& m_engine;
    RingPlayer& m_rings;
    QString m_testToneResource;
    rtc::SoundChoice m_chosen;  // in the tuning wizard (or handed in); empty: the desktop's default
    std::unique_ptr<OwnSound> m_testTone;
    std::unique_ptr<LevelMeter> m_level;
    std::unique_ptr<IOutputTraits> m_outputs;
};
