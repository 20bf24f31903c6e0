// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CallLinkOpener.h"

#include "app/CallLink.h"
#include "common/IUserNotifier.h"
#include "phone/Phone.h"
#include "window/IPhoneWindow.h"

CallLinkOpener::CallLinkOpener(Phone& phone, IPhoneWindow& window, IUserNotifier& notifier, QWidget* messageOwner)
    : m_phone(phone), m_window(window), m_notifier(notifier), m_messageOwner(messageOwner)
{}

void CallLinkOpener::open(const QString& text)
{
    m_window.bringForward();
    if (text.trimmed().isEmpty())
        return;
    const CallLink link = CallLink::parse(text);
    if (!link.accepted) {
        m_notifier.notify(inputerror::Text, inputerror::Caption, NoticeIcon::Warning, m_messageOwner);
        return;
    }
    // During a call the number box holds the number the history records at its
    // end; a link must not change it.
    if (m_phone.callState() != CallState::None)
        return;
    m_phone.setNumber(link.number);
}
