#pragma once

#include <QString>

#include <optional>

// A number as people write it (on a web page, in a message, on a card), made
// into what the number box takes: the visual separators of RFC 3966 and blanks
// (` `, `-`, `.`, `(`, `)`) dropped, and a leading `+` (the global form) turned
// into the service's international prefix. Anything else than digits, `*` and
// `#` left after that: not a number (nullopt); nothing left: not a number either.
namespace writtennumber {

inline const QString DefaultInternationalPrefix = QStringLiteral("00");

std::optional<QString> normalize(const QString& written, const QString& internationalPrefix);

// The prefix a setting names, when it is one (digits, `*`, `#`); else the default.
QString prefixOrDefault(const QString& setting);

}  // namespace writtennumber
