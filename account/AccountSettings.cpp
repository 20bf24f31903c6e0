/*
 * Reads and writes one account value by application name under the fixed Section and Key; a
 * missing value reads as empty.
 */
#include "account/AccountSettings.h"

#include "account/ISettingsStore.h"

namespace account {

QString read(ISettingsStore& store, const QString& name)
{
    return store.get(name, Section, Key, QString());
}

void write(ISettingsStore& store, const QString& name, const QString& value)
{
    store.save(name, Section, Key, value);
}

}  // namespace account
