#pragma once

#include "phone/ISavedAccount.h"
#include "rtc/IRTCClient.h"

#include <QString>

#include <functional>

// The outcome of one showing of the login dialog.
enum class LoginOutcome { LoggedIn, Exited, Dismissed };

// What the phone's rules need from outside.
struct PhoneServices {
    ISavedAccount* account = nullptr;  // the saved account; not owned
    rtc::ClientFactory clientFactory;
    // Shows the login dialog modally; the account is then read back from the saved account.
    std::function<LoginOutcome()> askForAccount;
    QString serverHost;
    // What a leading "+" of a number written in the global form stands for.
    QString internationalPrefix = QStringLiteral("00");
    bool callsOverTls = false;  // SIP reaches the server over TLS only
    int dialToneGapMs = 100;    // between the tones of a number being dialled
};
