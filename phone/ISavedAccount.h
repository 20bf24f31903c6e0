#pragma once

#include <QString>

// The saved account as the phone sees it: the settings the login dialog writes,
// read back after it closes, and erased at exit when the user chose not to keep
// them. Where they are kept is the program's business, not the phone's.
class ISavedAccount {
public:
    enum class Setting { Password, Account, Sip, Save };

    virtual ~ISavedAccount() = default;
    // The stored text; empty when nothing is stored.
    virtual QString read(Setting setting) = 0;
    // Removes the setting whole.
    virtual void erase(Setting setting) = 0;
};
