#include "rtc/linphone/codec/G711.h"

namespace codec {

std::int16_t ulawToLinear(std::uint8_t u)
{
    u = static_cast<std::uint8_t>(~u);
    // Mantissa with the bias, shifted by the segment; the bias taken off again.
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::int16_t alawToLinear(std::uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t += 0x108;
        t <<= segment - 1;
    }
    return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

}  // namespace codec
