/*
 * Turns the transport and media-encryption words into engine options. resolve() uses transportOf()
 * and encryptionOf() to parse, then falls back on defaults for blank words and on encrypted
 * choices for unknown ones. Last, it replaces SRTP without TLS by DTLS. Each departure from what
 * was written is collected into one warning text.
 */
#include "rtc/linphone/SecuritySettings.h"

namespace securitysettings {

std::optional<EngineOptions::Transport> transportOf(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("udp"))
        return EngineOptions::Transport::Udp;
    if (word == QLatin1String("tcp"))
        return EngineOptions::Transport::Tcp;
    if (word == QLatin1String("tls"))
        return EngineOptions::Transport::Tls;
    return std::nullopt;
}

std::optional<EngineOptions::MediaEncryption> encryptionOf(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("none"))
        return EngineOptions::MediaEncryption::None;
    if (word == QLatin1String("srtp"))
        return EngineOptions::MediaEncryption::Srtp;
    if (word == QLatin1String("dtls"))
        return EngineOptions::MediaEncryption::Dtls;
    if (word == QLatin1String("zrtp"))
        return EngineOptions::MediaEncryption::Zrtp;
    return std::nullopt;
}

Choice resolve(const QString& transportSetting, const QString& transportOption, const QString& encryptionSetting)
{
    Choice c;
    QStringList warnings;
    // The option wins only when it has non-blank text. For example, option " " and setting "tcp"
    // give TCP. When both are blank, the Choice's default of UDP stays.
    const QString& transportText = transportOption.trimmed().isEmpty() ? transportSetting : transportOption;
    if (!transportText.trimmed().isEmpty()) {
        if (const auto t = transportOf(transportText)) {
            c.transport = *t;
        } else {
            // An unparsable word falls back to TLS and not to the UDP default.
            c.transport = EngineOptions::Transport::Tls;
            warnings << QStringLiteral("unknown transport \"%1\": TLS is used").arg(transportText.trimmed());
        }
    }
    const bool tls = c.transport == EngineOptions::Transport::Tls;
    // The default depends on the transport already chosen, so the transport must be resolved
    // first.
    c.encryption = tls ? EngineOptions::MediaEncryption::Srtp : EngineOptions::MediaEncryption::None;
    if (!encryptionSetting.trimmed().isEmpty()) {
        if (const auto e = encryptionOf(encryptionSetting)) {
            c.encryption = *e;
        } else {
            // Over UDP or TCP an unknown word gives DTLS directly, so the SRTP check below does
            // not add a second warning for it.
            c.encryption = tls ? EngineOptions::MediaEncryption::Srtp : EngineOptions::MediaEncryption::Dtls;
            warnings << QStringLiteral("unknown media encryption \"%1\": %2 is used")
                            .arg(encryptionSetting.trimmed(), tls ? QStringLiteral("SRTP") : QStringLiteral("DTLS"));
        }
    }
    // For example, transport "udp" with encryption "srtp" parses as SRTP and ends here as DTLS,
    // with this warning.
    if (c.encryption == EngineOptions::MediaEncryption::Srtp && !tls) {
        c.encryption = EngineOptions::MediaEncryption::Dtls;
        warnings << QStringLiteral("SRTP keys would travel in the clear without TLS: DTLS-SRTP is used");
    }
    // Several warnings join with "; "; an empty list gives an empty text.
    c.warning = warnings.join(QStringLiteral("; "));
    return c;
}

}  // namespace securitysettings
