/*
 * Builds the phone and what surrounds it in dependency order. First come the account over the
 * settings, the history and its log; then the phone from the caller's services plus that account,
 * the window over the phone, and last the optional desktop notifier. The destructor takes them
 * down in the opposite order.
 */
#include "assembly/PhoneAssembly.h"

#include "desktop/IncomingCallNotifier.h"
#include "assembly/PhoneDialogs.h"
#include "phonebook/PhoneBookFile.h"

PhoneAssembly::PhoneAssembly(Parts parts)
    : account(*parts.settings), history(parts.dataFolder), callLog(history, parts.notifier),
      m_dataFolder(parts.dataFolder)
{
    // The caller supplies the phone's services, but the account is always set to the assembly's
    // own.
    Phone::Services phoneServices = std::move(parts.phone);
    phoneServices.account = &account;
    phone = std::make_unique<Phone>(std::move(phoneServices));

    // Around the phone: key tones played here, ended calls kept in the history.
    if (parts.playKeyTone)
        QObject::connect(phone.get(), &Phone::keyTone, phone.get(), parts.playKeyTone);
    // The connection has no context object and captures this; it stays valid because the
    // destructor resets the phone before callLog is destroyed.
    QObject::connect(phone.get(), &Phone::callEnding, [this](const QString& number, const CallDuration& d) {
        callLog.record(number, d.timehr, d.timemin, d.intConnectedSeconds);
    });

    WindowServices windowServices = std::move(parts.window);
    // Only pieces the caller left empty are filled in here.
    if (!windowServices.notifier)
        windowServices.notifier = parts.notifier;
    if (!windowServices.dialogs) {
        dialogs = std::make_unique<PhoneDialogs>(*phone, *parts.settings, *parts.notifier, parts.dataFolder);
        windowServices.dialogs = dialogs.get();
    }
    window = std::make_unique<frmSoftphone>(*phone, std::move(windowServices));
    // The owner is looked up each time, so it is null once the window has been reset.
    callLog.setOwner([this]() -> QWidget* { return window.get(); });

    // The desktop around the window: incoming calls while it is out of sight.
    if (parts.notificationBus)
        notifications =
            std::make_unique<IncomingCallNotifier>(*phone, *window, *parts.notificationBus, parts.desktopEntry);
}

PhoneAssembly::~PhoneAssembly()
{
    // Objects that refer to the phone (the notifier, the window, the dialogs) go first, then the
    // phone itself.
    notifications.reset();
    window.reset();
    dialogs.reset();
    phone.reset();
}

void PhoneAssembly::removeLeftovers()
{
    history.removeLeftovers();
    // A temporary phone book over the data folder, made only to clean up next to its file.
    PhoneBookFile(m_dataFolder).removeLeftovers();
}
