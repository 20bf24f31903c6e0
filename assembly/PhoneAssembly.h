#pragma once

#include "assembly/StoredAccount.h"
#include "history/CallLog.h"
#include "history/RecentCallFile.h"
#include "phone/Phone.h"
#include "window/frmSoftphone.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ISettingsStore;
class IUserNotifier;
class IncomingCallNotifier;
class PhoneDialogs;

// The phone and what stands around it, built in one place for the program, the
// tests, the benchmark and the screenshot tool. What differs between them is
// handed in (the settings store, the engine, messages, sounds, the mixer, the
// dialogs); the rest is built here: the saved account over the settings, the
// call history and its log, the program's dialogs, the phone and its window, and
// the listeners: key tones to the player, ended calls to the history, incoming
// calls to desktop notifications. Everything lives on the GUI thread.
class PhoneAssembly {
public:
    struct Parts {
        ISettingsStore* settings = nullptr;               // required; not owned
        IUserNotifier* notifier = nullptr;                // required; not owned
        std::function<void(const QString&)> playKeyTone;  // plays a key tone by resource; none: silent
        QString dataFolder;                               // PhoneBook.txt and recentcall.txt
        // The engine factory, the server host and the pace of dialling; the
        // saved account is the assembly's.
        Phone::Services phone;
        // The mixer, the knob's sound and the web page; with no dialogs given,
        // the program's own over the settings and the data folder.
        WindowServices window;
        // Incoming calls shown as desktop notifications on this bus; none when unset.
        std::optional<QDBusConnection> notificationBus;
        QString desktopEntry;
    };

    explicit PhoneAssembly(Parts parts);
    ~PhoneAssembly();
    PhoneAssembly(const PhoneAssembly&) = delete;
    PhoneAssembly& operator=(const PhoneAssembly&) = delete;

    // Leftovers of a rewrite cut short (a crash, a kill) next to the user's files.
    void removeLeftovers();

    // What it built, in the order it goes at the end: the window before the
    // phone it shows. A test may let the window and then the phone go early.
    StoredAccount account;
    RecentCallFile history;
    CallLog callLog;
    std::unique_ptr<Phone> phone;
    std::unique_ptr<PhoneDialogs> dialogs;  // null when the dialogs were handed in
    std::unique_ptr<frmSoftphone> window;
    std::unique_ptr<IncomingCallNotifier> notifications;

private:
    QString m_dataFolder;
};
