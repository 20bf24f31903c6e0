#pragma once

#include <QString>

// The user part of a SIP URI as the phone writes it ("sip:" number "@" host) and
// as it must go on the wire: every character that may not stand unescaped in a
// user part (RFC 3261 25.1: unreserved, and & = + $ , ; ? /) becomes %HH of its
// UTF-8 bytes, so that service codes such as *100# reach the registrar as
// *100%23. A '%' is escaped too: a number is typed or taken from the phone's own
// lists, never written as an escape, so a '%' in it is meant literally.
//
// Pure functions; any thread.
namespace sipuserpart {

QString escape(const QString& user);

// "sip:" user "@" host with the user part escaped; any other text unchanged. The
// user part ends at the last '@' (a host has none).
QString escapeInUri(const QString& uri);

}  // namespace sipuserpart
