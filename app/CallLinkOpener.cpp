// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CallLinkOpener.h"

#include "app/CallLink.h"
#include "phone/CallStatus.h"
#include "common/IUserNotifier.h"
#include "skin/TrayIcon.h"
#include "phone/Phone.h"
#include "window/frmSoftphone.h"

CallLinkOpener::CallLinkOpener(frmSoftphone& window, IUserNotifier& notifier) : m_window(window), m_notifier(notifier)
{
}

void CallLinkOpener::open(const QString& text)
{
    bringForward();
    if (text.trimmed().isEmpty())
        return;
    const CallLink link = CallLink::parse(text);
    if (!link.accepted) {
        m_notifier.notify(inputerror::Text, inputerror::Caption, NoticeIcon::Warning, &m_window);
        return;
    }
    // During a call the number box holds the number the history records at its
    // end; a link must not change it.
    const QString state = m_window.phone().status();
    if (state == status::Incoming || state == status::Answering || state == status::InProgress
        || state == status::Connected)
        return;
    m_window.setNumber(link.number);
}

void CallLinkOpener::bringForward()
{
    if (m_window.tray() && m_window.tray()->blnInTray()) {
        m_window.tray()->NoSysIcon(true);
        return;
    }
    m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
}
