#pragma once

#include "audio/ISoundPlayer.h"
#include "sound/ISoundOutput.h"
#include "sound/PcmSound.h"

#include <QString>

#include <memory>
#include <optional>

// The speaker knob's release sound, read from the program's folder once and
// played from memory.
class DingPlayer final : public ISoundPlayer {
public:
    DingPlayer();  // on the desktop's sound server
    explicit DingPlayer(std::unique_ptr<ISoundOutput> output);

    void prepare(const QString& path) override;
    void playNoStop(const QString& path) override;

private:
    std::unique_ptr<ISoundOutput> m_output;
    QString m_path;                  // the file prepared, or tried
    std::optional<PcmSound> m_sound;  // none: it could not be read or decoded
};
