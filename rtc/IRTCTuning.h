#pragma once

#include <QString>
#include <QVector>

#include <functional>

namespace rtc {

// One of the engine's sound devices, by the engine's id and name.
struct SoundDevice {
    QString id;
    QString name;
    bool canPlay = false;
    bool canRecord = false;
};

// The devices a call is heard on, spoken into, and rung on (engine ids; empty:
// the engine's default).
struct SoundChoice {
    QString playback;
    QString capture;
    QString ring;
};

// What the tuning wizard may do with the engine's sound devices. Everything
// happens on the GUI thread.
class IRTCTuning {
public:
    using LevelHandler = std::function<void(int level)>;

    virtual ~IRTCTuning() = default;
    virtual QVector<SoundDevice> devices() = 0;
    virtual SoundChoice current() = 0;
    virtual bool playTestTone(const QString& playbackId) = 0;
    // Reads the microphone's level, 0 to 100 (the loudest sample of each block
    // read), until stopLevelMeter() or the next start; false when the device
    // cannot be opened.
    virtual bool startLevelMeter(const QString& captureId, LevelHandler onLevel) = 0;
    virtual void stopLevelMeter() = 0;
    // Used from now on by this engine; keeping the choice for later starts is
    // the caller's business.
    virtual void apply(const SoundChoice& choice) = 0;
};

// Runs the tuning wizard modal to the window with that native id (0: none). The
// engine calls it from InvokeTuningWizard; the desktop hands it in.
using TuningWizard = std::function<void(IRTCTuning& tuning, quintptr parentWindow)>;

}  // namespace rtc
