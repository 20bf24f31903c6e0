#pragma once

#include "phone/Phone.h"

#include <QString>

class QWidget;

// The windows and desktop services the main window opens, over the main window
// given. Each dialog is a fresh, modal instance; it talks back only by writing
// the phone's number.
class IPhoneDialogs {
public:
    virtual ~IPhoneDialogs() = default;
    virtual LoginOutcome runLogin(QWidget& main) = 0;
    virtual void runPhoneBook(QWidget& main) = 0;
    virtual void runRecentCalls(QWidget& main) = 0;
    virtual void openWebPage(const QString& url) = 0;
};
