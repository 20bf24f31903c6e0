/*
 * Builds the speaker and microphone sliders on the main window's face and links them to the mixer.
 * The constructor makes each slider's frame, track and knob from fixed twip designs and filters
 * the knobs' mouse events. setUp then creates the clsVolume, computes the shared geometry and
 * subscribes to the PulseAudio server so that the mixer is reopened when the server comes back.
 * Presses reopen the mixer, moves place the knob and write its level, and releasing the speaker
 * knob plays the ding.
 */
#include "audio/VolumePanel.h"

#include "sound/ISoundPlayer.h"
#include "sound/PulseServer.h"
#include "common/Twips.h"
#include "audio/VolumeKnob.h"
#include "audio/clsVolume.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

namespace {

struct SliderDesign {
    int frameLeft, frameTop, frameWidth, frameHeight;
    int trackLeft, trackTop, trackWidth, trackHeight;
    int knobLeft, knobTop;
};

// Twips, frames relative to the face, tracks and knobs relative to their frame.
constexpr SliderDesign kDesign[2] = {
    {950, 1630, 960, 225, 0, 120, 885, 60, 120, 120},
    {2080, 1620, 1065, 240, -75, 100, 1005, 60, 120, 100},
};
// Knob width and height in twips, used for both knobs and for the geometry.
constexpr int kKnobSize = 100;

}  // namespace

VolumePanel::VolumePanel(QWidget* face, ISoundPlayer* sounds, QString dingPath)
    : QObject(face), m_sounds(sounds), m_dingPath(std::move(dingPath))
{
    // Decoded up front so that the first release plays as quickly as the later ones.
    if (m_sounds)
        m_sounds->prepare(m_dingPath);
    for (int i = 0; i < 2; ++i) {
        const SliderDesign& d = kDesign[i];
        // Frames, tracks and knobs are parented into the face, which owns and deletes them.
        auto* frame = new QFrame(face);
        frame->setObjectName(i == 0 ? QStringLiteral("Frame1") : QStringLiteral("Frame3"));
        frame->setGeometry(twips::rect(d.frameLeft, d.frameTop, d.frameWidth, d.frameHeight));
        frame->setAutoFillBackground(true);
        QPalette pal = frame->palette();
        pal.setColor(QPalette::Window, QColor(128, 128, 128));
        frame->setPalette(pal);

        auto* track = new QLabel(frame);
        track->setObjectName(QStringLiteral("Label1_%1").arg(i));
        track->setGeometry(twips::rect(d.trackLeft, d.trackTop, d.trackWidth, d.trackHeight));
        track->setAutoFillBackground(true);
        QPalette trackPal = track->palette();
        trackPal.setColor(QPalette::Window, QColor(40, 44, 52));
        track->setPalette(trackPal);

        auto* knob = new VolumeKnob(i, frame);
        knob->resize(twips::toPixels(kKnobSize), twips::toPixels(kKnobSize));
        knob->placeTwips(d.knobLeft, d.knobTop);
        // This object sees every knob event first; see eventFilter.
        knob->installEventFilter(this);

        m_frames[static_cast<size_t>(i)] = frame;
        m_tracks[static_cast<size_t>(i)] = track;
        m_knobs[static_cast<size_t>(i)] = knob;
    }
}

VolumePanel::~VolumePanel()
{
    // Unwatching under the server's lock stops the watch callback from being run for this object
    // once it is gone.
    if (m_server) {
        const sound::PulseServer::Lock lock(*m_server);
        m_server->unwatch(this);
    }
}

void VolumePanel::setUp(const mixer::Opener& open, IUserNotifier* notifier)
{
    m_open = open;
    m_volume = std::make_unique<clsVolume>(open, notifier);
    // Watched at most once, and only when there is an opener.
    if (open && !m_server) {
        // The connection's thread tells; the mixer is opened on this one.
        m_server = sound::PulseServer::shared();
        const sound::PulseServer::Lock lock(*m_server);
        m_server->watch(this,
                        [this] { QMetaObject::invokeMethod(this, &VolumePanel::reopenMixer, Qt::QueuedConnection); });
    }
    const SliderDesign& d = kDesign[0];
    // Both sliders share the speaker design's track, so the microphone slider stops at the same
    // places.
    m_geometry = SliderGeometry::compute(kKnobSize, kKnobSize, d.trackLeft, d.trackWidth, *m_volume);
    for (VolumeKnob* knob : m_knobs)
        knob->setEdge(m_geometry.edge);
}

void VolumePanel::showAvailable()
{
    for (int i = 0; i < 2; ++i) {
        // Bit 1 << i picks Wave for slider 0 and Micro for slider 1; with no mixer object both are
        // hidden.
        const bool present = m_volume && m_volume->VolumeExists(1 << i);
        m_tracks[static_cast<size_t>(i)]->setVisible(present);
        m_knobs[static_cast<size_t>(i)]->setVisible(present);
    }
}

void VolumePanel::releaseMixer()
{
    m_volume.reset();
}

void VolumePanel::reopenMixer()
{
    // Does nothing after releaseMixer or when setUp had no opener.
    if (!m_volume || !m_open)
        return;
    // True if either slider's line existed before reopening.
    const bool wasShown = m_volume->VolumeExists(clsVolume::Wave | clsVolume::Micro);
    m_volume->reopen(m_open);
    const SliderDesign& d = kDesign[0];
    // Recomputed because the new device's ranges may differ.
    m_geometry = SliderGeometry::compute(kKnobSize, kKnobSize, d.trackLeft, d.trackWidth, *m_volume);
    // showAvailable runs only when neither line existed before, so it can show sliders hidden
    // until now, but sliders already shown stay visible.
    if (!wasShown)
        showAvailable();
}

void VolumePanel::knobMoved(VolumeKnob* knob, Qt::MouseButtons held, double xTwips)
{
    const std::optional<int> left = m_drag.move(m_geometry, knob->leftTwips(), held, xTwips);
    if (!left)
        return;
    // The knob is placed before the level is computed, so it still moves after releaseMixer even
    // though nothing is written.
    knob->placeTwips(*left, knob->topTwips());
    const std::optional<qint32> level = m_geometry.level(knob->index(), *left);
    if (!level || !m_volume)
        return;
    if (knob->index() == 0)
        m_volume->WaveVolume(*level);
    else
        m_volume->MicroVolume(*level);
}

bool VolumePanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* knob = qobject_cast<VolumeKnob*>(watched);
    if (!knob)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        // Reopening on every press makes the drag write to the desktop's default device of that
        // moment.
        reopenMixer();
        m_drag.press(m->button(), m->position().x() * twips::PerPixel);
        // Press, move and release are consumed here, so the knob widget never handles them itself.
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        knobMoved(knob, m->buttons(), m->position().x() * twips::PerPixel);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Only the speaker knob plays the sound on release.
        if (releasePlaysSound(knob->index()) && m_sounds)
            m_sounds->playIfQuiet(m_dingPath);
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
