// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phone/PhoneState.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IPhoneWindow;
class Phone;

// A desktop notification (org.freedesktop.Notifications) for an incoming call
// while the phone's window is hidden or not focused: it names the caller and
// offers Answer and Decline, which do what the call and end-call buttons do. It
// closes as soon as the call stops ringing, whichever way. All D-Bus calls are
// asynchronous, on the GUI thread; without a notification server nothing shows.
class IncomingCallNotifier : public QObject {
    Q_OBJECT
public:
    IncomingCallNotifier(Phone& phone, IPhoneWindow& window, const QDBusConnection& bus, const QString& desktopEntry);
    ~IncomingCallNotifier() override;

    static const QString Service;    // org.freedesktop.Notifications
    static const QString Path;       // /org/freedesktop/Notifications
    static const QString Interface;  // org.freedesktop.Notifications

    // The caller as the notification names them: "Name (number)", the number or
    // the address.
    static QString callerText(const QString& name, const QString& uri);

    bool showing() const { return m_id != 0 || m_pending; }
    bool bodyMarkup() const { return m_bodyMarkup; }  // the caller's name goes escaped

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void onIncomingCall(const QString& name, const QString& uri);
    void onCallStateChanged(CallState state);
    void close();

    Phone& m_phone;
    IPhoneWindow& m_window;
    QDBusConnection m_bus;
    QString m_desktopEntry;
    uint m_id = 0;           // the notification on screen; 0: none
    bool m_pending = false;  // Notify sent, its id not yet back
    bool m_ringing = false;
    bool m_bodyMarkup = true;  // until the server says otherwise: escaped text is always safe
};
