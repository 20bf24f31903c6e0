#pragma once

#include "phone/Phone.h"

#include <QString>

class frmSoftphone;

// The windows and desktop services the main window opens. Each dialog is a fresh,
// modal instance; it talks back only by writing the main window's number box.
class IPhoneDialogs {
public:
    virtual ~IPhoneDialogs() = default;
    virtual LoginOutcome runLogin(frmSoftphone& main) = 0;
    virtual void runPhoneBook(frmSoftphone& main) = 0;
    virtual void runRecentCalls(frmSoftphone& main) = 0;
    virtual void openWebPage(const QString& url) = 0;
};
