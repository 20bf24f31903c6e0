#pragma once

#include <QString>

class ISettingsStore;

// The saved account: four settings, each under an application name of its own,
// all in section "Parameters" under key "Validation".
namespace account {

inline const QString Password = QStringLiteral("Password");
inline const QString Account = QStringLiteral("Account");
inline const QString Sip = QStringLiteral("Sip");
inline const QString Save = QStringLiteral("Save");
inline const QString Section = QStringLiteral("Parameters");
inline const QString Key = QStringLiteral("Validation");

QString read(ISettingsStore& store, const QString& name);
void write(ISettingsStore& store, const QString& name, const QString& value);

}  // namespace account
