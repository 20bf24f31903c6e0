#pragma once

#include "account/ISecretStore.h"

#include <QByteArray>

// The desktop's Secret Service (GNOME Keyring, KWallet...) through libsecret.
// Blocking D-Bus calls on the calling thread; used a handful of times per run.
// Entries are told apart by the settings file they belong to, so that a phone
// run with other settings (the demo) never reads or replaces the person's own.
// An account's password also carries the account number and the server as
// attributes, under a schema of its own, so that a search for it never finds an
// entry stored without them. A locked keyring is unlocked through the service's
// own prompt when, and only when, it holds what is looked up.
class LibsecretStore final : public ISecretStore {
public:
    explicit LibsecretStore(const QString& settingsFile = QString());

    Stored store(const SecretKey& key, const QString& secret) override;
    Lookup lookup(const SecretKey& key) override;
    bool clear(const SecretKey& key) override;
    bool clearAll(const QString& name) override;

private:
    QByteArray m_settingsFile;
};
