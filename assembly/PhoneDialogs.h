#pragma once

#include "window/IPhoneDialogs.h"

class ISettingsStore;
class IUserNotifier;
class Phone;

// Opens the program's dialogs for the main window, each a fresh modal instance.
// The phone book and the history hand their number to the phone.
class PhoneDialogs final : public IPhoneDialogs {
public:
    PhoneDialogs(Phone& phone, ISettingsStore& settings, IUserNotifier& notifier, QString dataFolder);

    LoginOutcome runLogin(QWidget& main) override;
    void runPhoneBook(QWidget& main) override;
    void runRecentCalls(QWidget& main) override;
    void openWebPage(const QString& url) override;

private:
    Phone& m_phone;
    ISettingsStore& m_settings;
    IUserNotifier& m_notifier;
    QString m_dataFolder;
};
