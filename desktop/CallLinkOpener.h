// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

namespace privatelink {
inline const QString Text = QStringLiteral(
    "This link asks for a private call, but this phone sends its calls unencrypted. To place it, set Transport=tls "
    "under [Service] in the settings, or start the phone with --transport tls.");
inline const QString Caption = QStringLiteral("Private Call");
}  // namespace privatelink

class IPhoneWindow;
class IUserNotifier;
class Phone;
class QWidget;

// Takes what a second start (or this start's own command line) handed over and
// brings it to the phone: the number into the number box and the window to the
// front. It never places the call: the person presses Call. During a call the
// number box holds the number the history keeps at the call's end: a number
// handed over then waits, and goes into the box when the call has ended.
class CallLinkOpener : public QObject {
    Q_OBJECT
public:
    // messageOwner: the window a refused link's message comes up in front of.
    CallLinkOpener(Phone& phone, IPhoneWindow& window, IUserNotifier& notifier, QWidget* messageOwner,
                   QObject* parent = nullptr);

    // An empty text only brings the window forward.
    void open(const QString& text);

private:
    Phone& m_phone;
    IPhoneWindow& m_window;
    IUserNotifier& m_notifier;
    QWidget* m_messageOwner;
    QString m_waiting;  // handed over during a call
};
