#pragma once

#include "audio/MixerDevice.h"
#include "audio/SliderGeometry.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class QFrame;
class QLabel;
class QWidget;
class ISoundPlayer;
class IUserNotifier;
class VolumeKnob;
class clsVolume;
namespace sound {
class PulseServer;
}

// The speaker and microphone sliders on the main window's face and the mixer
// they drive. The knob's place along the track is the level, written to the
// mixer on every move; releasing the speaker knob plays "ding.wav".
class VolumePanel : public QObject {
    Q_OBJECT
public:
    // `sounds` holds the ding under its file's path.
    VolumePanel(QWidget* face, ISoundPlayer* sounds, QString dingPath);
    ~VolumePanel() override;

    // Start-up: geometry, then the mixer ("No mixer found!" when there is none).
    void setUp(const mixer::Opener& open, IUserNotifier* notifier);
    // Start-up, later: a slider shows only where the mixer has its line.
    void showAvailable();
    // The mixer is opened again as a knob is pressed (so that the slider moves
    // the desktop's default device of the moment, and works again after the
    // sound server restarted), and when the sound server comes (back), which
    // shows a slider hidden for want of a mixer.
    void reopenMixer();
    // Unload: the mixer goes; the sliders no longer write anything.
    void releaseMixer();

    clsVolume* volume() const { return m_volume.get(); }
    const SliderGeometry& geometry() const { return m_geometry; }
    VolumeKnob* knob(int i) const { return m_knobs.at(static_cast<size_t>(i)); }
    QLabel* track(int i) const { return m_tracks.at(static_cast<size_t>(i)); }
    QFrame* frame(int i) const { return m_frames.at(static_cast<size_t>(i)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void knobMoved(VolumeKnob* knob, Qt::MouseButtons held, double xTwips);

    std::array<QFrame*, 2> m_frames{};
    std::array<QLabel*, 2> m_tracks{};
    std::array<VolumeKnob*, 2> m_knobs{};
    ISoundPlayer* m_sounds;
    QString m_dingPath;
    SliderGeometry m_geometry;
    KnobDrag m_drag;
    std::unique_ptr<clsVolume> m_volume;
    mixer::Opener m_open;
    std::shared_ptr<sound::PulseServer> m_server;  // heard for its coming back
};
