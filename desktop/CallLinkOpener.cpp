// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/CallLinkOpener.h"

#include "desktop/CallLink.h"
#include "common/IUserNotifier.h"
#include "phone/Phone.h"
#include "window/IPhoneWindow.h"

CallLinkOpener::CallLinkOpener(Phone& phone, IPhoneWindow& window, IUserNotifier& notifier, QWidget* messageOwner,
                               QObject* parent)
    : QObject(parent), m_phone(phone), m_window(window), m_notifier(notifier), m_messageOwner(messageOwner)
{
    connect(&m_phone, &Phone::callStateChanged, this, [this](CallState state) {
        if (state != CallState::None || m_waiting.isEmpty())
            return;
        m_phone.setNumber(m_waiting);
        m_waiting.clear();
    });
}

void CallLinkOpener::open(const QString& text)
{
    m_window.bringForward();
    if (text.trimmed().isEmpty())
        return;
    const CallLink link = CallLink::parse(text, m_phone.internationalPrefix());
    if (!link.accepted) {
        m_notifier.notify(inputerror::Text, inputerror::Caption, NoticeIcon::Warning, m_messageOwner);
        return;
    }
    // A sips: link asks for a call that is private all the way to the server;
    // over UDP or TCP it would leave in the clear, so it is not taken.
    if (link.privateCall && !m_phone.callsOverTls()) {
        m_notifier.notify(privatelink::Text, privatelink::Caption, NoticeIcon::Warning, m_messageOwner);
        return;
    }
    // During a call the number box holds the number the history records at its
    // end; a link waits for the call's end.
    if (m_phone.callState() != CallState::None) {
        m_waiting = link.number;
        return;
    }
    m_waiting.clear();
    m_phone.setNumber(link.number);
}
