#pragma once

#include "window/IKeyTonePlayer.h"
#include "sound/ISoundOutput.h"
#include "sound/PcmSound.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The twelve key tones, decoded from the program's resources when the player
// is made (at start-up, before any key can be pressed) and played from memory;
// nothing is written to disk. A tone cuts off the one still playing.
class SoundEffectTonePlayer final : public IKeyTonePlayer {
public:
    SoundEffectTonePlayer();  // on the desktop's sound server
    explicit SoundEffectTonePlayer(std::unique_ptr<ISoundOutput> output);

    void play(const QString& resource) override;
    // The tone ready for a resource name; none for a name that is not a key's.
    std::optional<PcmSound> prepared(const QString& resource) const;

private:
    std::unique_ptr<ISoundOutput> m_output;
    QHash<QString, PcmSound> m_tones;
};
