#pragma once

#include <QString>

// What an account must look like before it goes anywhere near the engine. The
// account number becomes the user part of the phone's SIP address
// ("sip:" account "@" server), so it may hold only what such a user part can
// hold. A value typed at login or put into the settings file by hand (a hundred
// thousand digits, control characters, a blank or an "@") is turned away with a
// reason the user can act on, instead of stalling or silently failing the
// registration.
namespace account {

// The login dialog's account field takes no more.
constexpr int MaxAccountLength = 15;

// Why the account cannot be used, or an empty text when it can: it must hold 1 to
// MaxAccountLength characters, each one printable, and stand as the user part of
// a SIP address as it is (RFC 3261): letters A to Z, digits,
// - _ . ! ~ * ' ( ) & = + $ , ; ? / and "%" followed by two hexadecimal digits
// (an escaped character). The profile escapes what XML needs ("&", "'"), so
// those need no care here.
QString accountProblem(const QString& account);

}  // namespace account
