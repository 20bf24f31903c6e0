/*
 * Opens the main window's login, phone book and recent-calls dialogs as modal instances built on
 * the spot, and opens web pages in the desktop's browser. The login dialog gets the settings store
 * and notifier, and its outcome is turned into the window's own LoginOutcome. The phone book and
 * history dialogs each get a callback that puts a chosen number into the phone. Both read their
 * files from the data folder given at construction.
 */
#include "assembly/PhoneDialogs.h"

#include "account/dialog/frmLogin.h"
#include "phonebook/PhoneBookFile.h"
#include "history/RecentCallFile.h"
#include "phonebook/dialog/frmPhoneBook.h"
#include "history/dialog/frmRecent.h"
#include "phone/Phone.h"

#include <QDesktopServices>
#include <QWidget>
#include <QUrl>

PhoneDialogs::PhoneDialogs(Phone& phone, ISettingsStore& settings, IUserNotifier& notifier, QString dataFolder)
    : m_phone(phone), m_settings(settings), m_notifier(notifier), m_dataFolder(std::move(dataFolder))
{}

LoginOutcome PhoneDialogs::runLogin(QWidget& main)
{
    // The main window is the owner only while it is visible; otherwise the login dialog opens as a
    // top-level window.
    frmLogin dialog(m_settings, m_notifier, main.isVisible() ? &main : nullptr);
    dialog.exec();
    // Dismissed, and any outcome not listed here, fall through to LoginOutcome::Dismissed.
    switch (dialog.outcome()) {
    case frmLogin::Outcome::LoggedIn:
        return LoginOutcome::LoggedIn;
    case frmLogin::Outcome::Exited:
        return LoginOutcome::Exited;
    case frmLogin::Outcome::Dismissed:
        break;
    }
    return LoginOutcome::Dismissed;
}

void PhoneDialogs::runPhoneBook(QWidget& main)
{
    // The lambda captures this, so the dialog must not call it after this object is gone; exec()
    // returning first makes that hold here.
    frmPhoneBook dialog(
        PhoneBookFile(m_dataFolder), m_notifier, [this](const QString& number) { m_phone.setNumber(number); }, &main);
    dialog.exec();
}

void PhoneDialogs::runRecentCalls(QWidget& /*main*/)
{
    // The file is a local so that it outlives the dialog that is given it.
    RecentCallFile file(m_dataFolder);
    // Opened without an owner window, as the history has always been.
    frmRecent dialog(file, [this](const QString& number) { m_phone.setNumber(number); });
    dialog.exec();
}

void PhoneDialogs::openWebPage(const QString& url)
{
    // The result of openUrl is not checked, so a URL that cannot be opened goes unreported.
    QDesktopServices::openUrl(QUrl(url));
}
