// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phone/WrittenNumber.h"

#include <QString>

// A number handed to the phone from outside: the command line or a link a
// browser opened (sip:, sips:, tel:, callto:). The number may be written as
// people write it (separators, a leading "+" for the international prefix);
// what is left must be what the number box would take from the keyboard. A link
// never places a call by itself.
struct CallLink {
    bool accepted = false;
    QString number;            // digits, '*' and '#' only, when accepted
    bool privateCall = false;  // a sips: link: the call may go over TLS only

    static CallLink parse(const QString& text,
                          const QString& internationalPrefix = writtennumber::DefaultInternationalPrefix);
};
