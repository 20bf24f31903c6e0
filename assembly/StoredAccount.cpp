/*
 * Maps each saved-account setting to its application name and reads or erases it through the
 * account helpers over the settings store it was given.
 */
#include "assembly/StoredAccount.h"

#include "account/AccountSettings.h"
#include "account/ISettingsStore.h"

QString StoredAccount::applicationName(Setting setting)
{
    // An enum value not listed here gets an empty name.
    switch (setting) {
    case Setting::Password:
        return account::Password;
    case Setting::Account:
        return account::Account;
    case Setting::Sip:
        return account::Sip;
    case Setting::Save:
        return account::Save;
    }
    return QString();
}

QString StoredAccount::read(Setting setting)
{
    return account::read(m_store, applicationName(setting));
}

void StoredAccount::erase(Setting setting)
{
    m_store.erase(applicationName(setting));
}
