// libsecret pulls in GLib headers whose struct members are named "signals"; they
// must be read before Qt defines its keyword macros.
#include <libsecret/secret.h>

#include "account/LibsecretStore.h"

#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcSecrets, "softphone.account.secrets", QtWarningMsg)

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "org.softphone.Account",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

bool report(GError* raw, const char* what)
{
    ErrorPtr error(raw);
    if (!error)
        return true;
    // The message names the D-Bus failure; it never contains the secret.
    qCInfo(lcSecrets) << what << "failed:" << error->message;
    return false;
}

}  // namespace

LibsecretStore::LibsecretStore(const QString& settingsFile) : m_settingsFile(settingsFile.toUtf8()) {}

ISecretStore::Stored LibsecretStore::store(const QString& name, const QString& secret)
{
    const QByteArray app = name.toUtf8();
    const QByteArray value = secret.toUtf8();
    const QByteArray label = QByteArrayLiteral("Softphone ") + app;
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       value.constData(), nullptr, &raw, "application", app.constData(),
                                                       "settings", m_settingsFile.constData(), nullptr);
    ErrorPtr error(raw);
    if (stored && !error)
        return Stored::Yes;
    // A prompt the person dismissed (to unlock or create the keyring) ends
    // without an error, or with "cancelled"; the service itself answered.
    if (!error || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        qCInfo(lcSecrets) << "the keyring's prompt was dismissed";
        return Stored::Declined;
    }
    qCInfo(lcSecrets) << "storing a secret failed:" << error->message;
    return Stored::Unavailable;
}

bool LibsecretStore::lookup(const QString& name, QString& secret)
{
    const QByteArray app = name.toUtf8();
    GError* error = nullptr;
    PasswordPtr value(secret_password_lookup_sync(schema(), nullptr, &error, "application", app.constData(), "settings",
                                                  m_settingsFile.constData(), nullptr));
    if (!report(error, "reading a secret"))
        return false;
    secret = value ? QString::fromUtf8(value.get()) : QString();
    return true;
}

bool LibsecretStore::clear(const QString& name)
{
    const QByteArray app = name.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "application", app.constData(), "settings",
                               m_settingsFile.constData(), nullptr);
    return report(error, "clearing a secret");
}
