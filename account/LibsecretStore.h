#pragma once

#include "account/ISecretStore.h"

#include <QByteArray>

// The desktop's Secret Service (GNOME Keyring, KWallet...) through libsecret.
// Blocking D-Bus calls on the calling thread; used a handful of times per run.
// Entries are told apart by the settings file they belong to, so that a phone
// run with other settings (the demo) never reads or replaces the person's own.
class LibsecretStore final : public ISecretStore {
public:
    explicit LibsecretStore(const QString& settingsFile = QString());

    Stored store(const QString& name, const QString& secret) override;
    bool lookup(const QString& name, QString& secret) override;
    bool clear(const QString& name) override;

private:
    QByteArray m_settingsFile;
};
