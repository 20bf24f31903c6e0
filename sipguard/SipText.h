#pragma once

#include <QByteArrayView>

// Small checks on the text of a SIP message (RFC 3261 25.1), shared by the
// datagram check and the replies built in the engine's stead.
namespace siptext {

inline bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '!':
    case '%':
    case '*':
    case '_':
    case '+':
    case '`':
    case '\'':
    case '~':
        return true;
    default:
        return false;
    }
}

inline bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Header text holds no control characters but the tab: no NUL, no lone CR.
inline bool printable(QByteArrayView line)
{
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// Whole UTF-8 sequences only (the header section's text is UTF-8): no stray
// continuation byte, no sequence cut short, no overlong form, no surrogate, nothing
// above U+10FFFF.
inline bool wellFormedUtf8(QByteArrayView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned lowest = 0;
        unsigned code = 0;
        if (u >= 0xc2 && u <= 0xdf) {
            more = 1, lowest = 0x80, code = u & 0x1f;
        } else if (u >= 0xe0 && u <= 0xef) {
            more = 2, lowest = 0x800, code = u & 0x0f;
        } else if (u >= 0xf0 && u <= 0xf4) {
            more = 3, lowest = 0x10000, code = u & 0x07;
        } else {
            return false;
        }
        if (i + more >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3f);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

inline bool equalNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace siptext
