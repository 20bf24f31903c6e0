// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phone/PhoneState.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class IPhoneWindow;
class Phone;

// Desktop notifications (org.freedesktop.Notifications) of calls while the
// phone's window is hidden or not focused. An incoming call: it names the caller
// and offers Answer and Decline, which do what the call and end-call buttons do,
// and closes as soon as the call stops ringing, whichever way. A missed call: it
// names the caller and offers Call back (the number into the box, the window
// forward, the call placed). Why a call ended (while the window is away), or
// that a call has no sound (always): the sentence the status line's tooltip shows. All D-Bus calls are asynchronous,
// on the GUI thread; without a notification server nothing shows.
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
    // The user part of a caller's address ("5550123" of "sip:5550123@host").
    static QString userOf(const QString& uri);

    bool showing() const { return m_id != 0 || m_pending; }
    bool bodyMarkup() const { return m_bodyMarkup; }  // the caller's name goes escaped

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void onIncomingCall(const QString& name, const QString& uri);
    void onCallStateChanged(CallState state);
    void onMissedCall(const QString& name, const QString& uri);
    void onNotice(const QString& text);
    // Sends a notification (expireMs: 0 never, -1 the server's choice); `done`
    // gets its id (0: none came).
    void send(const QString& summary, const QString& body, const QStringList& actions, const QVariantMap& hints,
              int expireMs, std::function<void(uint)> done);
    void close();

    Phone& m_phone;
    IPhoneWindow& m_window;
    QDBusConnection m_bus;
    QString m_desktopEntry;
    uint m_id = 0;           // the incoming call's notification on screen; 0: none
    uint m_missedId = 0;     // the last missed call's notification
    QString m_missedNumber;  // what Call back dials
    bool m_pending = false;  // Notify sent, its id not yet back
    bool m_ringing = false;
    bool m_bodyMarkup = true;  // until the server says otherwise: escaped text is always safe
};
