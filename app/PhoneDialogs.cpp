/*
 * Opens the main window's dialogs: runLogin runs a fresh modal login dialog and maps its outcome
 * onto LoginOutcome, and web pages go to the desktop's URL handler.
 */
#include "PhoneDialogs.h"

#include "frmLogin.h"
#include "frmSoftphone.h"

#include <QDesktopServices>
#include <QUrl>

PhoneDialogs::PhoneDialogs(ISettingsStore& settings, IUserNotifier& notifier, QString dataFolder)
    : m_settings(settings), m_notifier(notifier), m_dataFolder(std::move(dataFolder))
{
}

LoginOutcome PhoneDialogs::runLogin(frmSoftphone& main)
{
    // A hidden main window is no parent, so the dialog then stands as its own window.
    frmLogin dialog(m_settings, m_notifier, main.isVisible() ? &main : nullptr);
    dialog.exec();
    switch (dialog.outcome()) {
    case frmLogin::Outcome::LoggedIn: return LoginOutcome::LoggedIn;
    case frmLogin::Outcome::Exited: return LoginOutcome::Exited;
    // Dismissed falls out of the switch to the single return below.
    case frmLogin::Outcome::Dismissed: break;
    }
    return LoginOutcome::Dismissed;
}

void PhoneDialogs::runPhoneBook(frmSoftphone&) {}

void PhoneDialogs::runRecentCalls(frmSoftphone&) {}

void PhoneDialogs::openWebPage(const QString& url)
{
    // The result of openUrl is not checked.
    QDesktopServices::openUrl(QUrl(url));
}
