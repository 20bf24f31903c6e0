/*
 * Keeps secrets in a hash for the object's lifetime, keyed by name, account and server together.
 * Every store succeeds. Both clear calls report success whether or not anything matched. clearAll
 * drops every entry with the given name, across all accounts and servers.
 */
#pragma once

#include "account/ISecretStore.h"

#include <QHash>
#include <QStringList>

// Secrets for the running session only.
class MemorySecretStore final : public ISecretStore {
public:
    Stored store(const SecretKey& key, const QString& secret) override
    {
        m_values.insert(keyOf(key), secret);
        return Stored::Yes;
    }
    Lookup lookup(const SecretKey& key) override
    {
        const auto it = m_values.constFind(keyOf(key));
        if (it == m_values.cend())
            return Lookup{Found::No, QString()};
        return Lookup{Found::Yes, *it};
    }
    bool clear(const SecretKey& key) override
    {
        m_values.remove(keyOf(key));
        return true;
    }
    bool clearAll(const QString& name) override
    {
        m_values.removeIf([&](const auto& item) { return item.key().constFirst() == name; });
        return true;
    }

private:
    // The name must stay first: clearAll matches on the list's first element.
    static QStringList keyOf(const SecretKey& key) { return {key.name, key.account, key.server}; }

    QHash<QStringList, QString> m_values;
};
