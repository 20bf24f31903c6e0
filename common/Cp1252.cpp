#include "common/Cp1252.h"

#include <algorithm>
#include <iterator>

namespace cp1252 {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Unassigned positions map
// to the C1 control of the same value, as Windows itself does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return out;
}

bool encode(const QString& text, QByteArray& out)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        const auto* const end = std::end(kCp1252High);
        const auto* const at = std::find(std::begin(kCp1252High), end, u);
        if (at == end)
            return false;
        out.append(static_cast<char>(0x80 + (at - std::begin(kCp1252High))));
    }
    return true;
}

}  // namespace cp1252
