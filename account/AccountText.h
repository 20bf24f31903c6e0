#pragma once

#include <QString>

// What a saved account must look like before it goes anywhere near the engine:
// what the login dialog's account field lets a person type. A value put into the
// settings file by hand (a hundred thousand digits, control characters) is turned
// away with a reason the user can act on, instead of stalling or silently
// failing the registration.
namespace account {

// The login dialog's account field takes no more.
constexpr int MaxAccountLength = 15;

// Why the account cannot be used, or an empty text when it can: it must hold 1 to
// MaxAccountLength characters, each one a printable character (blanks count).
QString accountProblem(const QString& account);

}  // namespace account
