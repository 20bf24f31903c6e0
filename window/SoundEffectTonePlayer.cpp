/*
 * Decodes each keypad character's tone once, at construction, into a hash keyed by resource name,
 * and plays from that hash through the owned sound output; the default constructor uses a
 * PulseSoundOutput.
 */
#include "window/SoundEffectTonePlayer.h"

#include "sound/PulseSoundOutput.h"
#include "phone/KeyTones.h"

SoundEffectTonePlayer::SoundEffectTonePlayer() : SoundEffectTonePlayer(std::make_unique<PulseSoundOutput>()) {}

SoundEffectTonePlayer::SoundEffectTonePlayer(std::unique_ptr<ISoundOutput> output) : m_output(std::move(output))
{
    for (const QChar key : QStringLiteral("0123456789*#")) {
        const QString resource = keytones::resourceFor(keytones::toneNameFor(key));
        // A tone that fails to decode is left out, so play and prepared then do nothing for it.
        if (std::optional<PcmSound> tone = PcmSound::fromFile(resource))
            m_tones.insert(resource, *tone);
    }
}

std::optional<PcmSound> SoundEffectTonePlayer::prepared(const QString& resource) const
{
    if (auto it = m_tones.constFind(resource); it != m_tones.constEnd())
        return it.value();
    return std::nullopt;
}

void SoundEffectTonePlayer::play(const QString& resource)
{
    if (auto it = m_tones.constFind(resource); it != m_tones.constEnd())
        m_output->play(it.value(), ISoundOutput::Repeat::Once);
}
