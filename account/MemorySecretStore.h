#pragma once

#include "account/ISecretStore.h"

#include <QHash>

// Secrets for the running session only.
class MemorySecretStore final : public ISecretStore {
public:
    Stored store(const QString& name, const QString& secret) override
    {
        m_values.insert(name, secret);
        return Stored::Yes;
    }
    bool lookup(const QString& name, QString& secret) override
    {
        secret = m_values.value(name);
        return true;
    }
    bool clear(const QString& name) override
    {
        m_values.remove(name);
        return true;
    }

private:
    QHash<QString, QString> m_values;
};
