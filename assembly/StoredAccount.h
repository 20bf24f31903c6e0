#pragma once

#include "phone/ISavedAccount.h"

class ISettingsStore;

// The phone's saved account over the settings store: each setting under its own
// application name ("Password", "Account", "Sip", "Save"), in section
// "Parameters" under key "Validation", as the login dialog writes them.
class StoredAccount final : public ISavedAccount {
public:
    explicit StoredAccount(ISettingsStore& store) : m_store(store) {}

    QString read(Setting setting) override;
    void erase(Setting setting) override;

    static QString applicationName(Setting setting);

private:
    ISettingsStore& m_store;
};
