// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallLinkOpener.h"

#include "CallLink.h"
#include "CallStatus.h"
#include "IUserNotifier.h"
#include "TrayIcon.h"
#include "frmSoftphone.h"

CallLinkOpener::CallLinkOpener(frmSoftphone& phone, IUserNotifier& notifier) : m_phone(phone), m_notifier(notifier)
{
}

void CallLinkOpener::open(const QString& text)
{
    bringForward();
    if (text.trimmed().isEmpty())
        return;
    const CallLink link = CallLink::parse(text);
    if (!link.accepted) {
        m_notifier.notify(QStringLiteral("Numbers 0 to 9 only, please!"), QStringLiteral("Input Error"),
                          NoticeIcon::Warning);
        return;
    }
    // During a call the number box holds the number the history records at its
    // end; a link must not change it.
    const QString state = m_phone.statusText();
    if (state == status::Incoming || state == status::Answering || state == status::InProgress
        || state == status::Connected)
        return;
    m_phone.setNumber(link.number);
}

void CallLinkOpener::bringForward()
{
    if (m_phone.tray() && m_phone.tray()->blnInTray()) {
        m_phone.tray()->NoSysIcon(true);
        return;
    }
    m_phone.showNormal();
    m_phone.raise();
    m_phone.activateWindow();
}
