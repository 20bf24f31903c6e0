#pragma once

#include "phone/PhoneState.h"

#include <QObject>
#include <QString>

// The status line's text, made from the phone's state at the moments the phone
// names: a registration change, a call's event, its end, an error, the number
// cleared. Nothing reads the text back to decide anything.
//
// While a call is live its text stays: a registration change meanwhile is kept
// and shown when the call ends, in place of "Disconnected", if the registration
// then differs from what it was when the call began. GUI thread.
class StatusLine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& text() const { return m_text; }

    // The call's state as it moves, so that the line knows whether a call is live.
    void track(CallState state);

    void showNotLoggedIn();
    void showRegistration(RegState state);
    void showCall(CallState state);  // "Incoming", "Answering", "Inprogress", "Connected"
    void showCallEnded();            // "Disconnected", or the registration that changed meanwhile
    void showIdle();                 // the engine says the call is idle
    void showError(const QString& detail);
    void showCleared();  // the number was cleared: "Ready To Call..." unless a call is live

signals:
    void changed(const QString& text);

private:
    void show(const QString& text);

    QString m_text;
    bool m_live = false;
    RegState m_registration = RegState::NotRegistered;
    RegState m_registrationAtCallStart = RegState::NotRegistered;
    bool m_registrationShown = false;  // a registration event came at all
};
