// libsecret pulls in GLib headers whose struct members are named "signals"; they
// must be read before Qt defines its keyword macros.
#include <libsecret/secret.h>

#include "account/LibsecretStore.h"

#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcSecrets, "softphone.account.secrets", QtWarningMsg)

namespace {

// Secrets of the settings file as a whole (the TURN password), and passwords
// stored before they carried their account.
const SecretSchema* sharedSchema()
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

// An account's password. Its own schema name keeps a search of the shared
// schema (which matches on a subset of attributes) from finding these entries.
const SecretSchema* accountSchema()
{
    static const SecretSchema s = {
        "org.softphone.AccountPassword",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

const SecretSchema* schemaOf(const SecretKey& key)
{
    return key.belongsToAccount() ? accountSchema() : sharedSchema();
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ObjectListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

bool report(GError* raw, const char* what)
{
    ErrorPtr error(raw);
    if (!error)
        return true;
    // The message names the D-Bus failure; it never contains the secret.
    qCInfo(lcSecrets) << what << "failed:" << error->message;
    return false;
}

AttributesPtr newAttributes()
{
    return AttributesPtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

void add(GHashTable* attributes, const char* name, const QByteArray& value)
{
    g_hash_table_insert(attributes, g_strdup(name), g_strdup(value.constData()));
}

// The attributes that name exactly this key's entry.
AttributesPtr attributesOf(const SecretKey& key, const QByteArray& settingsFile)
{
    AttributesPtr attributes = newAttributes();
    add(attributes.get(), "application", key.name.toUtf8());
    add(attributes.get(), "settings", settingsFile);
    if (key.belongsToAccount()) {
        add(attributes.get(), "account", key.account.toUtf8());
        add(attributes.get(), "server", key.server.toUtf8());
    }
    return attributes;
}

// Every entry of this name for this settings file, in either schema.
AttributesPtr attributesOfName(const QString& name, const QByteArray& settingsFile)
{
    AttributesPtr attributes = newAttributes();
    add(attributes.get(), "application", name.toUtf8());
    add(attributes.get(), "settings", settingsFile);
    return attributes;
}

}  // namespace

LibsecretStore::LibsecretStore(const QString& settingsFile) : m_settingsFile(settingsFile.toUtf8()) {}

ISecretStore::Stored LibsecretStore::store(const SecretKey& key, const QString& secret)
{
    const QByteArray value = secret.toUtf8();
    QByteArray label = QByteArrayLiteral("Softphone ") + key.name.toUtf8();
    if (key.belongsToAccount())
        label += " (" + key.account.toUtf8() + " at " + key.server.toUtf8() + ')';
    const AttributesPtr attributes = attributesOf(key, m_settingsFile);
    GError* raw = nullptr;
    const gboolean stored = secret_password_storev_sync(schemaOf(key), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                        label.constData(), value.constData(), nullptr, &raw);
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

// Searched without unlocking first, so that a locked keyring prompts only when
// it holds this very entry; then unlocked through the service's own prompt.
ISecretStore::Lookup LibsecretStore::lookup(const SecretKey& key)
{
    GError* raw = nullptr;
    const ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!report(raw, "reaching the keyring") || !service)
        return Lookup{Found::Unavailable, QString()};
    const AttributesPtr attributes = attributesOf(key, m_settingsFile);
    const ObjectListPtr items(
        secret_service_search_sync(service.get(), schemaOf(key), attributes.get(), SECRET_SEARCH_NONE, nullptr, &raw));
    if (!report(raw, "searching the keyring"))
        return Lookup{Found::Unavailable, QString()};
    if (!items)
        return Lookup{Found::No, QString()};
    SecretItem* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item)) {
        GList one = {item, nullptr, nullptr};
        GList* unlockedRaw = nullptr;
        const gint unlocked = secret_service_unlock_sync(service.get(), &one, nullptr, &unlockedRaw, &raw);
        const ObjectListPtr unlockedItems(unlockedRaw);
        // A dismissed prompt unlocks nothing and reports no error; a prompt
        // that could not be shown reports one. Either way the keyring stays locked.
        if (!report(raw, "unlocking the keyring") || unlocked <= 0) {
            qCInfo(lcSecrets) << "the keyring stayed locked";
            return Lookup{Found::Locked, QString()};
        }
    }
    if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
        report(raw, "reading a secret");
        return Lookup{Found::Locked, QString()};
    }
    const ValuePtr value(secret_item_get_secret(item));
    const gchar* text = value ? secret_value_get_text(value.get()) : nullptr;
    if (!text)
        return Lookup{Found::Locked, QString()};
    return Lookup{Found::Yes, QString::fromUtf8(text)};
}

// The service drops unlocked entries only: one in a locked keyring stays, and
// is looked for again (without unlocking) to tell.
bool LibsecretStore::clear(const SecretKey& key)
{
    const AttributesPtr attributes = attributesOf(key, m_settingsFile);
    GError* raw = nullptr;
    secret_password_clearv_sync(schemaOf(key), attributes.get(), nullptr, &raw);
    if (!report(raw, "clearing a secret"))
        return false;
    const ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    if (!report(raw, "reaching the keyring") || !service)
        return false;
    const ObjectListPtr left(
        secret_service_search_sync(service.get(), schemaOf(key), attributes.get(), SECRET_SEARCH_NONE, nullptr, &raw));
    return report(raw, "searching the keyring") && !left;
}

bool LibsecretStore::clearAll(const QString& name)
{
    bool answered = true;
    for (const SecretSchema* schema : {accountSchema(), sharedSchema()}) {
        const AttributesPtr attributes = attributesOfName(name, m_settingsFile);
        GError* raw = nullptr;
        secret_password_clearv_sync(schema, attributes.get(), nullptr, &raw);
        answered = report(raw, "clearing secrets") && answered;
    }
    return answered;
}
