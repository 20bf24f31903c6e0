// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A number handed to the phone from outside: the command line or a link a
// browser opened (sip:, sips:, tel:, callto:). Only what the number box would
// take from the keyboard is taken; a link never places a call by itself.
struct CallLink {
    bool accepted = false;
    QString number;  // digits, '*' and '#' only, when accepted

    static CallLink parse(const QString& text);
};
