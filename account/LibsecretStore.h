#pragma once

#include "ISecretStore.h"

// The desktop's Secret Service (GNOME Keyring, KWallet...) through libsecret.
// Blocking D-Bus calls on the calling thread; used a handful of times per run.
class LibsecretStore final : public ISecretStore {
public:
    bool store(const QString& name, const QString& secret) override;
    bool lookup(const QString& name, QString& secret) override;
    bool clear(const QString& name) override;
};
