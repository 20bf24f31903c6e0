#pragma once

#include <QByteArray>

#include <optional>

// A sound ready to hand to the sound server: its sample format and its
// samples, decoded once from a WAVE file. A value: copies share the samples.
struct PcmSound {
    enum class Encoding { UInt8, Int16LE };

    Encoding encoding = Encoding::UInt8;
    int rate = 0;  // frames per second
    int channels = 0;
    QByteArray samples;  // whole frames only

    int bytesPerFrame() const { return channels * (encoding == Encoding::UInt8 ? 1 : 2); }
    qint64 frames() const { return bytesPerFrame() > 0 ? samples.size() / bytesPerFrame() : 0; }

    // A RIFF WAVE file of PCM samples, 8-bit unsigned or 16-bit signed. Chunks
    // other than the format and the data are skipped; a data chunk that claims
    // more than the file holds keeps what is there. Empty for anything else.
    static std::optional<PcmSound> fromWav(const QByteArray& file);
    // The same from a file or a Qt resource (":/..."), read whole up to a bound.
    static std::optional<PcmSound> fromFile(const QString& path);
};
