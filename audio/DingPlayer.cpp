/*
 * Plays a release sound from memory through an ISoundOutput, which defaults to the PulseAudio
 * output. prepare decodes the file once and keeps the result, and playNoStop reuses it. It beeps
 * instead when the file cannot be decoded.
 */
#include "audio/DingPlayer.h"

#include "sound/PulseSoundOutput.h"

#include <QApplication>

DingPlayer::DingPlayer() : DingPlayer(std::make_unique<PulseSoundOutput>()) {}

DingPlayer::DingPlayer(std::unique_ptr<ISoundOutput> output) : m_output(std::move(output)) {}

void DingPlayer::prepare(const QString& path)
{
    // Skips re-reading only when the same path is already decoded; a path that failed is read
    // again on the next call.
    if (path == m_path && m_sound)
        return;
    m_path = path;
    m_sound = PcmSound::fromFile(path);
}

void DingPlayer::playNoStop(const QString& path)
{
    // A sound still playing is never cut off or restarted; the new request is dropped.
    if (m_output->isPlaying())
        return;
    // A file that could not be read at start-up may be there now.
    prepare(path);
    if (!m_sound) {
        QApplication::beep();
        return;
    }
    m_output->play(*m_sound, ISoundOutput::Repeat::Once);
}
