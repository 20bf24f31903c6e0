#pragma once

#include "window/IPhoneDialogs.h"

class ISettingsStore;
class IUserNotifier;
class RecentCallFile;

// Opens the program's dialogs for the main window, each a fresh modal instance.
class PhoneDialogs final : public IPhoneDialogs {
public:
    PhoneDialogs(ISettingsStore& settings, IUserNotifier& notifier, QString dataFolder);

    LoginOutcome runLogin(frmSoftphone& main) override;
    void runPhoneBook(frmSoftphone& main) override;
    void runRecentCalls(frmSoftphone& main) override;
    void openWebPage(const QString& url) override;

private:
    ISettingsStore& m_settings;
    IUserNotifier& m_notifier;
    QString m_dataFolder;
};
