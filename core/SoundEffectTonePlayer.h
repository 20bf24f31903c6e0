#pragma once

#include "core/IKeyTonePlayer.h"

#include <QHash>
#include <QObject>

class QSoundEffect;

// Key tones played from memory (the resources are loaded once) through Qt
// Multimedia; nothing is written to disk.
class SoundEffectTonePlayer final : public QObject, public IKeyTonePlayer {
    Q_OBJECT
public:
    explicit SoundEffectTonePlayer(QObject* parent = nullptr);
    void play(const QString& resource) override;

private:
    QSoundEffect* effectFor(const QString& resource);
    QHash<QString, QSoundEffect*> m_effects;  // children of this object
};
