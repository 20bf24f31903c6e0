#pragma once

#include <QString>

// The one-line XML profile handed to the calling engine: who the user is and
// which server registers and routes their calls.
namespace profile {

// The same on every run and for every account.
inline const QString Key = QStringLiteral("6f1d3a52-9c4e-4b8a-a1d7-3e5c2b9f0d14");
constexpr int ExpirySeconds = 600;

// The profile text, written by an XML writer, so any value stays a value. Empty
// when a value holds a character XML cannot carry (a control character).
QString build(const QString& account, const QString& password, const QString& host);

}  // namespace profile
