/*
 * Plays key tones from Qt resources. One QSoundEffect is created per resource path on first use
 * and cached as a child of the player. Starting a tone stops any other that is still playing, so
 * one tone sounds at a time.
 */
#include "core/SoundEffectTonePlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

SoundEffectTonePlayer::SoundEffectTonePlayer(QObject* parent) : QObject(parent) {}

QSoundEffect* SoundEffectTonePlayer::effectFor(const QString& resource)
{
    if (auto it = m_effects.constFind(resource); it != m_effects.constEnd())
        return it.value();
    // A path missing from the resources gives null and is not cached, so it is checked again on
    // the next call.
    if (!QFile::exists(resource))
        return nullptr;
    auto* effect = new QSoundEffect(this);
    // Resource paths start with ':', so ":/a.wav" becomes the URL "qrc:/a.wav".
    effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    m_effects.insert(resource, effect);
    return effect;
}

void SoundEffectTonePlayer::play(const QString& resource)
{
    QSoundEffect* effect = effectFor(resource);
    if (!effect)
        return;
    for (QSoundEffect* other : std::as_const(m_effects)) {
        if (other != effect && other->isPlaying())
            other->stop();
    }
    // Stopping first restarts a tone that is still sounding.
    effect->stop();
    effect->play();
}
