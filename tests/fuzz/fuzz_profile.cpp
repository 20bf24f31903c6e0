// The profile: any account, password and host give either no profile or one line
// of XML that the engine's reader takes back to exactly those values; and the
// reader survives any text.
#include "rtc/linphone/ProfileXml.h"
#include "phone/ProvisioningProfile.h"

#include "tests/fuzz/FuzzFolder.h"

#include <QByteArrayView>
#include <QList>

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)ProfileXml::parse(QString::fromUtf8(bytes));

    // Account, password and host, split at the first two NUL bytes.
    const QList<QByteArray> parts = bytes.split('\0');
    const QString account = QString::fromUtf8(parts.value(0));
    const QString password = QString::fromUtf8(parts.value(1));
    const QString host = parts.size() > 2 ? QString::fromUtf8(parts.mid(2).join('\0')) : QStringLiteral("h");

    const QString text = profile::build(account, password, host);
    if (text.isEmpty())
        return 0;
    FUZZ_CHECK(!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')));
    const auto p = ProfileXml::parse(text);
    if (account.isEmpty() || host.isEmpty()) {
        FUZZ_CHECK(!p);
        return 0;
    }
    FUZZ_CHECK(p.has_value());
    FUZZ_CHECK(p->key == profile::Key);
    FUZZ_CHECK(p->account == account);
    FUZZ_CHECK(p->password == password);
    FUZZ_CHECK(p->registrar == host);
    FUZZ_CHECK(p->proxy == host);
    FUZZ_CHECK(p->userUri == QStringLiteral("sip:") + account + QLatin1Char('@') + host);
    FUZZ_CHECK(p->expires == profile::ExpirySeconds);
    return 0;
}
