/*
 * Turns RIFF WAVE bytes into a PcmSound by walking the chunks after the 12-byte header. A "fmt "
 * chunk sets the format, and the first "data" chunk after it supplies the samples and ends the
 * walk. fromFile reads a file or resource whole and refuses anything larger than MaxFileBytes.
 */
#include "sound/PcmSound.h"

#include <QFile>
#include <QtEndian>

namespace {

// Sounds of the program are a few hundred kilobytes at most.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
constexpr quint16 FormatPcm = 1;
constexpr quint16 FormatExtensible = 0xFFFE;

quint16 u16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

}  // namespace

std::optional<PcmSound> PcmSound::fromWav(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<PcmSound> format;
    qsizetype at = 12;
    // Each chunk is a 4-byte id and a 32-bit little-endian size. Sizes are clipped to what is left
    // of the file, so a truncated or oversized chunk neither reads past the end nor pushes the
    // step past it, and the loop ends.
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const qint64 size = u32(file.constData() + at + 4);
        const qsizetype body = at + 8;
        const qint64 available = std::min<qint64>(size, file.size() - body);
        if (id == "fmt ") {
            if (available < 16)
                return std::nullopt;
            const char* f = file.constData() + body;
            const quint16 tag = u16(f);
            const quint16 channels = u16(f + 2);
            const quint32 rate = u32(f + 4);
            // The bit depth sits at offset 14, after the byte rate and block align, which are not
            // checked.
            const quint16 bits = u16(f + 14);
            if (tag != FormatPcm && tag != FormatExtensible)
                return std::nullopt;
            // The extensible form's sub-format GUID starts with the plain tag.
            if (tag == FormatExtensible && (available < 26 || u16(f + 24) != FormatPcm))
                return std::nullopt;
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000 || (bits != 8 && bits != 16))
                return std::nullopt;
            PcmSound s;
            s.encoding = bits == 8 ? Encoding::UInt8 : Encoding::Int16LE;
            s.rate = static_cast<int>(rate);
            s.channels = channels;
            format = s;
        } else if (id == "data") {
            if (!format)
                return std::nullopt;  // samples before their format
            // Trailing bytes of a partial frame are dropped. 1001 bytes of 16-bit stereo, at 4
            // bytes a frame, keep 1000.
            const qsizetype whole = available - available % format->bytesPerFrame();
            if (whole <= 0)
                return std::nullopt;
            format->samples = file.mid(body, whole);
            return format;
        }
        // Chunks are padded to an even size.
        at = body + static_cast<qsizetype>(std::min<qint64>(size + (size & 1), file.size() - body));
    }
    return std::nullopt;
}

std::optional<PcmSound> PcmSound::fromFile(const QString& path)
{
    QFile f(path);
    // The size is checked before reading, so a larger file is refused instead of being cut short.
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileBytes)
        return std::nullopt;
    return fromWav(f.read(MaxFileBytes));
}
