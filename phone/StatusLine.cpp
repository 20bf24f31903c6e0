/*
 * Turns the phone's registration and call states into the status line's text and emits changed on
 * each write. track records whether a call is live and the registration at the moment it began.
 * showRegistration stores every registration but writes it only while no call is live.
 * showCallEnded then chooses between that registration and Disconnected.
 */
#include "phone/StatusLine.h"

#include "phone/CallStatus.h"

void StatusLine::show(const QString& text)
{
    m_text = text;
    emit changed(text);
}

void StatusLine::track(CallState state)
{
    const bool live = phonestate::isLive(state);
    // Only the step into a live call records the registration; later live states leave it alone.
    if (live && !m_live)
        m_registrationAtCallStart = m_registration;
    m_live = live;
}

void StatusLine::showNotLoggedIn()
{
    show(QString());
    show(status::NotLoggedIn);
}

void StatusLine::showRegistration(RegState state)
{
    m_registration = state;
    m_registrationShown = true;
    if (!m_live)
        show(phonestate::statusText(state));
}

void StatusLine::showCall(CallState state)
{
    const QString text = phonestate::statusText(state);
    if (!text.isEmpty())
        show(text);
}

void StatusLine::showCallEnded()
{
    // Example: a call that begins while Registered and sees NotRegistered arrive shows the
    // NotRegistered text when it ends; no change, or no report at all, shows Disconnected.
    if (m_registrationShown && m_registration != m_registrationAtCallStart)
        show(phonestate::statusText(m_registration));
    else
        show(status::Disconnected);
}

void StatusLine::showIdle()
{
    show(status::Idle);
}

void StatusLine::showError(const QString& detail)
{
    show(status::ErrorPrefix + detail);
}

void StatusLine::showCleared()
{
    if (!m_live)
        show(status::ReadyToCallCleared);
}
