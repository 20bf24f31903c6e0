#pragma once

#include "rtc/linphone/EngineOptions.h"

#include <QString>

#include <optional>

// The transport and the call audio's encryption from the words of the settings
// file and the command line ("udp", "tcp", "tls"; "none", "srtp", "dtls",
// "zrtp"; any case, blanks around ignored).
namespace securitysettings {

std::optional<EngineOptions::Transport> transportOf(const QString& text);
std::optional<EngineOptions::MediaEncryption> encryptionOf(const QString& text);

struct Choice {
    EngineOptions::Transport transport = EngineOptions::Transport::Udp;
    EngineOptions::MediaEncryption encryption = EngineOptions::MediaEncryption::None;
    // What was set but could not be followed as written, for the log; empty when all was.
    QString warning;
};

// The transport: the option when given, else the setting, else UDP; one that
// is not understood is taken as TLS (never something in the clear that the
// person did not ask for). The encryption: the setting, else SRTP over TLS and
// none otherwise; one not understood is taken as the transport's default
// encrypted choice. SRTP's keys travel in the call's signalling, so without TLS
// it is DTLS-SRTP that encrypts (keys exchanged in the media path).
Choice resolve(const QString& transportSetting, const QString& transportOption, const QString& encryptionSetting);

}  // namespace securitysettings
