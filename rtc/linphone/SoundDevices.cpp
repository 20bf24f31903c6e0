#include "rtc/linphone/SoundDevices.h"

#include "rtc/linphone/DesktopAudio.h"
#include "rtc/linphone/DesktopOutputTraits.h"
#include "rtc/linphone/EchoChoice.h"
#include "rtc/linphone/EngineLog.h"
#include "rtc/linphone/EngineRunner.h"
#include "rtc/linphone/LevelMeter.h"
#include "rtc/linphone/OwnSound.h"
#include "rtc/linphone/RingPlayer.h"
#include "rtc/linphone/card/DesktopCard.h"

#include <linphone++/linphone.hh>

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

// The engine's devices that follow the desktop's default device of the
// moment: our card's default, else (no sound server when the engine started)
// ALSA's default device.
const QStringList& engineDefaults()
{
    static const QStringList names{QString::fromUtf8(card::defaultCardName()), QStringLiteral("default")};
    return names;
}

QString nameIn(const QVector<rtc::SoundDevice>& devices, const QString& id)
{
    for (const rtc::SoundDevice& d : devices)
        if (d.id == id)
            return d.name;
    return QString();
}

// The sound server's device for the sounds we play ourselves on the engine's
// device of that name (a sink's name is its id); empty, the server's default,
// for the default device and for any the server does not know.
QString desktopSink(const QString& name)
{
    if (engineDefaults().contains(name))
        return QString();
    return QString::fromUtf8(desktopaudio::matching(name, QMediaDevices::audioOutputs(), QAudioDevice()).id());
}

QAudioDevice desktopInput(const QString& name)
{
    if (engineDefaults().contains(name))
        return QMediaDevices::defaultAudioInput();
    return desktopaudio::matching(name, QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

// The engine's device for the desktop's default one.
QString engineDefault(const QVector<rtc::SoundDevice>& devices, bool playback)
{
    for (const QString& name : engineDefaults())
        for (const rtc::SoundDevice& d : devices)
            if ((playback ? d.canPlay : d.canRecord) && d.name == name)
                return d.id;
    return QString();
}

QString knownDevice(const QVector<rtc::SoundDevice>& devices, const QString& id, bool playback)
{
    for (const rtc::SoundDevice& d : devices)
        if (d.id == id && (playback ? d.canPlay : d.canRecord))
            return id;
    return QString();
}

}  // namespace

SoundDevices::SoundDevices(const EngineRunner& engine, RingPlayer& rings, QString testToneResource,
                           std::unique_ptr<IOutputTraits> outputs)
    : m_engine(engine), m_rings(rings), m_testToneResource(std::move(testToneResource)),
      m_outputs(outputs ? std::move(outputs) : std::make_unique<DesktopOutputTraits>())
{}

SoundDevices::~SoundDevices() = default;

QVector<rtc::SoundDevice> SoundDevices::devices()
{
    QVector<rtc::SoundDevice> out;
    const std::shared_ptr<linphone::Core>& core = m_engine.core();
    if (!core)
        return out;
    core->reloadSoundDevices();
    for (const auto& d : core->getExtendedAudioDevices()) {
        rtc::SoundDevice s;
        s.id = QString::fromStdString(d->getId());
        s.name = QString::fromStdString(d->getDeviceName());
        s.canPlay = d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay);
        s.canRecord = d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord);
        out.append(s);
    }
    return out;
}

rtc::SoundChoice SoundDevices::current()
{
    const std::shared_ptr<linphone::Core>& core = m_engine.core();
    if (!core)
        return {};
    return {QString::fromStdString(core->getPlaybackDevice()), QString::fromStdString(core->getCaptureDevice()),
            QString::fromStdString(core->getRingerDevice())};
}

bool SoundDevices::playTestTone(const QString& playbackId)
{
    if (!m_testTone)
        m_testTone = std::make_unique<OwnSound>(m_testToneResource, "event");
    m_testTone->setSink(desktopSink(nameIn(devices(), playbackId)));
    m_testTone->play(ISoundOutput::Repeat::Once);
    return true;
}

bool SoundDevices::startLevelMeter(const QString& captureId, LevelHandler onLevel)
{
    stopLevelMeter();
    m_level = std::make_unique<LevelMeter>(desktopInput(nameIn(devices(), captureId)), std::move(onLevel));
    return m_level->running();
}

void SoundDevices::stopLevelMeter()
{
    m_level.reset();
}

void SoundDevices::apply(const rtc::SoundChoice& choice)
{
    if (!choice.playback.isEmpty())
        m_chosen.playback = choice.playback;
    if (!choice.capture.isEmpty())
        m_chosen.capture = choice.capture;
    if (!choice.ring.isEmpty())
        m_chosen.ring = choice.ring;
    if (!m_engine.core())
        return;
    const QVector<rtc::SoundDevice> known = useSoundDevices();
    // The sounds we play ourselves: the ring on the ring device, the ring-back
    // where the call is heard.
    if (!choice.ring.isEmpty())
        m_rings.setRingSink(desktopSink(nameIn(known, choice.ring)));
    if (!choice.playback.isEmpty())
        m_rings.setRingbackSink(desktopSink(nameIn(known, choice.playback)));
}

QVector<rtc::SoundDevice> SoundDevices::useSoundDevices()
{
    QVector<rtc::SoundDevice> known = devices();
    const std::shared_ptr<linphone::Core>& core = m_engine.core();
    if (!core)
        return known;
    // A device chosen in the tuning wizard while it is there; otherwise (nothing
    // chosen, or the chosen one unplugged) the default device, which follows the
    // desktop's default: a headset made the default is used from the next call.
    const auto pick = [&known](const QString& chosen, bool playback) {
        const QString id = knownDevice(known, chosen, playback);
        return id.isEmpty() ? engineDefault(known, playback) : id;
    };
    const QString playback = pick(m_chosen.playback, true);
    const QString capture = pick(m_chosen.capture, false);
    const QString ring = pick(m_chosen.ring, true);
    if (!playback.isEmpty())
        core->setPlaybackDevice(playback.toStdString());
    if (!capture.isEmpty())
        core->setCaptureDevice(capture.toStdString());
    if (!ring.isEmpty())
        core->setRingerDevice(ring.toStdString());
    // The engine makes the call's echo canceller, or none, as its sound starts.
    const bool cancelEcho =
        EchoChoice(*m_outputs, m_engine.options().echoCancellation).forCard(nameIn(known, playback));
    core->enableEchoCancellation(cancelEcho);
    qCDebug(lcEngine) << "sound devices: playback" << playback << "capture" << capture << "echo cancellation"
                      << cancelEcho;
    return known;
}
