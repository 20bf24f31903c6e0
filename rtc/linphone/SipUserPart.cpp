/*
 * Percent-escapes a SIP user part byte by byte over its UTF-8 form. escapeInUri() cuts out the
 * text between "sip:" and the last '@' and escapes only that part.
 */
#include "rtc/linphone/SipUserPart.h"

namespace sipuserpart {

namespace {

bool allowedUnescaped(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // mark, then user-unreserved
    static const char kOthers[] = "-_.!~*'()&=+$,;?/";
    for (const char* p = kOthers; *p; ++p)
        if (*p == c)
            return true;
    return false;
}

}  // namespace

QString escape(const QString& user)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = user.toUtf8();
    out.reserve(bytes.size());
    // Works on UTF-8 bytes, so one non-ASCII character becomes several %HH triples.
    for (const char c : bytes) {
        if (allowedUnescaped(c)) {
            out += QLatin1Char(c);
            continue;
        }
        const auto b = static_cast<unsigned char>(c);
        out += QLatin1Char('%');
        // For example, '#' is byte 0x23 and gives "%23", upper-case hex.
        out += QLatin1Char(kHex[b >> 4]);
        out += QLatin1Char(kHex[b & 0xf]);
    }
    return out;
}

QString escapeInUri(const QString& uri)
{
    const QLatin1String scheme("sip:");
    if (!uri.startsWith(scheme, Qt::CaseInsensitive))
        return uri;
    const qsizetype at = uri.lastIndexOf(QLatin1Char('@'));
    // Text with no '@' yields -1 and stays unchanged. An '@' right after "sip:" (empty user)
    // escapes nothing. For example, "sip:*100#@host" becomes "sip:*100%23@host", with the scheme
    // kept in its original case.
    if (at < scheme.size())
        return uri;
    return uri.left(scheme.size()) + escape(uri.mid(scheme.size(), at - scheme.size())) + uri.mid(at);
}

}  // namespace sipuserpart
