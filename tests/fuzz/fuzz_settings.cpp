// The transport and the call audio's encryption from the settings file and the
// command line: whatever is written, nothing the person did not ask for in so
// many words is ever in the clear, and SDES keys never travel without TLS.
#include "rtc/linphone/SecuritySettings.h"

#include "tests/fuzz/FuzzFolder.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Transport setting, transport option and encryption setting, split at NUL bytes.
    const QList<QByteArray> parts = bytes.split('\0');
    const QString transportSetting = QString::fromUtf8(parts.value(0));
    const QString transportOption = QString::fromUtf8(parts.value(1));
    const QString encryptionSetting = QString::fromUtf8(parts.value(2));

    using T = EngineOptions::Transport;
    using E = EngineOptions::MediaEncryption;
    const securitysettings::Choice c = securitysettings::resolve(transportSetting, transportOption, encryptionSetting);
    const QString transportText =
        (transportOption.trimmed().isEmpty() ? transportSetting : transportOption).trimmed().toLower();
    const QString encryptionText = encryptionSetting.trimmed().toLower();

    // In the clear only when asked for, or when nothing was said at all.
    if (c.transport == T::Udp)
        FUZZ_CHECK(transportText.isEmpty() || transportText == QLatin1String("udp"));
    if (c.transport == T::Tcp)
        FUZZ_CHECK(transportText == QLatin1String("tcp"));
    if (c.encryption == E::None)
        FUZZ_CHECK(encryptionText == QLatin1String("none") || (encryptionText.isEmpty() && c.transport != T::Tls));
    FUZZ_CHECK(c.encryption != E::Srtp || c.transport == T::Tls);
    // A word taken otherwise than written is said.
    if (!transportText.isEmpty() && !securitysettings::transportOf(transportText))
        FUZZ_CHECK(!c.warning.isEmpty());
    return 0;
}
