/*
 * Keeps named sounds, each with its own output made when it is added, decodes each on first need,
 * and plays it through that output after stopping any other sound that still plays. Each Sound
 * entry holds its source, output, decoded samples and fallback. ready() is the one place that
 * reads a file: prepare(), prepareAll() and start() go through it, while prepared() only copies
 * out what is already cached.
 */
#include "sound/SoundPlayer.h"

#include "sound/PulseSoundOutput.h"

#include <algorithm>

// The default maker gives each sound a PulseSoundOutput carrying the sound's role and the server's
// default sink.
SoundPlayer::SoundPlayer() : SoundPlayer([](const char* role) { return std::make_unique<PulseSoundOutput>(role); }) {}

SoundPlayer::SoundPlayer(OutputMaker makeOutput) : m_makeOutput(std::move(makeOutput)) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::add(const QString& name, const QString& source, const char* role)
{
    Sound sound;
    sound.source = source;
    // Made now, at start-up: the connection to the server is open before the first play.
    sound.output = m_makeOutput(role);
    // A name added again gets a fresh Sound: its decoded samples, fallback and earlier output are
    // dropped with the old entry.
    m_sounds.insert_or_assign(name, std::move(sound));
}

SoundPlayer::Sound* SoundPlayer::find(const QString& name)
{
    const auto it = m_sounds.find(name);
    return it == m_sounds.end() ? nullptr : &it->second;
}

const SoundPlayer::Sound* SoundPlayer::find(const QString& name) const
{
    const auto it = m_sounds.find(name);
    return it == m_sounds.end() ? nullptr : &it->second;
}

void SoundPlayer::setFallback(const QString& name, std::function<void()> fallback)
{
    if (Sound* s = find(name))
        s->fallback = std::move(fallback);
}

void SoundPlayer::setSink(const QString& name, const QString& sink)
{
    if (Sound* s = find(name))
        s->output->setSink(sink);
}

const PcmSound* SoundPlayer::ready(Sound& sound)
{
    // Only a missing result is read again. After a failed read pcm stays empty, so the next call
    // tries the file once more. An empty source is never read and gives null.
    if (!sound.pcm && !sound.source.isEmpty())
        sound.pcm = PcmSound::fromFile(sound.source);
    return sound.pcm ? &*sound.pcm : nullptr;
}

void SoundPlayer::prepare(const QString& name)
{
    if (Sound* s = find(name))
        ready(*s);
}

void SoundPlayer::prepareAll()
{
    for (auto& [name, sound] : m_sounds)
        ready(sound);
}

std::optional<PcmSound> SoundPlayer::prepared(const QString& name) const
{
    const Sound* s = find(name);
    return s ? s->pcm : std::nullopt;
}

void SoundPlayer::start(Sound& sound, ISoundOutput::Repeat repeat)
{
    const PcmSound* pcm = ready(sound);
    // Without samples nothing else is stopped; only the fallback runs, when one is set.
    if (!pcm) {
        if (sound.fallback)
            sound.fallback();
        return;
    }
    // Every other sound is stopped before this one starts. This sound's own output is left to its
    // play(), which cuts off its earlier play itself.
    for (auto& [name, other] : m_sounds)
        if (&other != &sound && other.output->isPlaying())
            other.output->stop();
    sound.output->play(*pcm, repeat);  // cuts off its own earlier play
}

void SoundPlayer::play(const QString& name, ISoundOutput::Repeat repeat)
{
    if (Sound* s = find(name))
        start(*s, repeat);
}

void SoundPlayer::playIfQuiet(const QString& name)
{
    Sound* s = find(name);
    // Any sound of this player still playing, this one included, makes the call do nothing.
    if (!s || isAnyPlaying())
        return;
    start(*s, ISoundOutput::Repeat::Once);
}

void SoundPlayer::stop(const QString& name)
{
    if (Sound* s = find(name))
        s->output->stop();
}

void SoundPlayer::stopAll()
{
    for (auto& [name, sound] : m_sounds)
        sound.output->stop();
}

bool SoundPlayer::isPlaying(const QString& name) const
{
    const Sound* s = find(name);
    return s && s->output->isPlaying();
}

bool SoundPlayer::isAnyPlaying() const
{
    return std::any_of(m_sounds.begin(), m_sounds.end(),
                       [](const auto& entry) { return entry.second.output->isPlaying(); });
}
