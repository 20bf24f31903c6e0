// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class frmSoftphone;
class IUserNotifier;

// Takes what a second start (or this start's own command line) handed over and
// brings it to the phone: the number into the number box and the window to the
// front. It never places the call: the person presses Call.
class CallLinkOpener {
public:
    CallLinkOpener(frmSoftphone& window, IUserNotifier& notifier);

    // An empty text only brings the window forward.
    void open(const QString& text);

private:
    void bringForward();

    frmSoftphone& m_window;
    IUserNotifier& m_notifier;
};
