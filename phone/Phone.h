#pragma once

#include "phone/CallClocks.h"
#include "phone/CurrentCall.h"
#include "phone/PhoneServices.h"
#include "phone/PhoneState.h"
#include "common/IUserNotifier.h"
#include "rtc/RtcTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CallControl;
class Dialler;
class Registration;
class StatusLine;

// The phone's rules, with no window: the one face the window, the desktop around
// it and the assembly talk to. Behind it, each with one job: Registration (the
// login, the engine client, the account's registration), CallControl (the call
// the window shows, as a state machine), Dialler (the number, the keys, their
// tones and DTMF) and StatusLine (the text made from their state). Windows show
// what it signals and forward clicks and keys to it. Everything runs on the GUI
// thread, engine events included.
class Phone : public QObject {
    Q_OBJECT
public:
    using Controls = ControlLayout;
    using Services = PhoneServices;

    explicit Phone(Services services, QObject* parent = nullptr);
    ~Phone() override;

    // The window that shows the login dialog hands in how; null when it goes.
    void setAccountPrompt(std::function<LoginOutcome()> prompt) { m_services.askForAccount = std::move(prompt); }

    // The first steps of start-up: not registered, idle controls, "Not logged in...".
    void reset();
    // The rest of start-up: the login dialog, the account, the client and its
    // profile. False when the user left the login dialog with EXIT.
    bool logIn();
    // "Login As...": the dialog again; a call under way ends, then the new account
    // registers. False on EXIT.
    bool loginAs();

    void callButton();       // answers a ringing call, else dials the number
    void endCallButton();    // logs the call, then ends it
    void keypad(QChar key);  // a keypad key: its tone or DTMF, appended to the number
    // A key typed into the number box, before the box takes it. True when the phone
    // has taken it (refused, or Enter that dialled); false lets the box edit.
    bool numberKeyTyped(QChar key);
    void clearNumber();
    void deleteLastDigit();
    // The desktop around the window (a notification) may answer or decline a ringing call.
    void answerCall();
    void declineCall();
    // Leaving the program: an active call ends, an unsaved account is erased.
    void prepareExit();
    // The window is going: no more ticks or tones.
    void stop();
    rtc::Result InvokeTuningWizard(quintptr parentWindow);

    // During a call: the microphone muted (the far end hears silence), the call
    // held. Both end with the call.
    void toggleMute();
    void toggleHold();
    bool muted() const;
    bool onHold() const;

    void MakeCall();
    void PlayKeyTone(const QString& toneName);
    void EraseProfile();
    void tick();  // one second of the call timer

    // The state, as values.
    CallState callState() const;
    RegState registration() const;
    // True while a call is live: ringing, being answered, on its way or connected.
    bool inCall() const { return phonestate::isLive(callState()); }
    bool ringing() const;
    const CurrentCall& currentCall() const;

    const QString& status() const;  // the status line's text
    QString strRegState() const;    // "REGISTERED", ...
    const QString& number() const;
    void setNumber(const QString& text);  // the number box, the phone book and the history write it
    Controls controls() const;
    bool callTimerActive() const;
    bool dialling() const;
    // The credit text in whole seconds; normally empty, as the service sends none.
    void setCredit(const QString& seconds);

    // A number as people write it (separators, a leading "+"), as the number box
    // takes it; nullopt when it is no number.
    std::optional<QString> numberFromWritten(const QString& written) const;
    const QString& internationalPrefix() const { return m_services.internationalPrefix; }
    bool callsOverTls() const { return m_services.callsOverTls; }

    const QString& strSIPIP() const;
    const QString& strXMLProfile() const;
    const CallDuration& duration() const;  // timehr, timemin, intConnectedSeconds
    const CreditClock& credit() const;     // timehr1, timemin1, timesec

signals:
    void statusChanged(const QString& text);
    void numberChanged(const QString& text);
    void controlsChanged(Phone::Controls controls);
    void callStateChanged(CallState state);
    void creditShown(const QString& caption);   // the hidden credit label
    void balanceShown(const QString& caption);  // the hidden balance label
    void numberBoxFocusWanted();
    void keyTone(const QString& resource);  // a key's tone to play here
    // The user ended a call: what the call history keeps. Sent before the call is
    // terminated, and handled at once.
    void callEnding(const QString& number, const CallDuration& duration);
    void ringingChanged(bool ringing);
    // An incoming call started ringing; the caller as the signalling names them.
    void incomingCall(const QString& callerName, const QString& callerUri);
    // What the person should know about the call beside the status line (why it
    // ended, that it has no sound); empty: nothing. Until the next call.
    void noticeChanged(const QString& text);
    // A call rang here unanswered and the caller gave up.
    void missedCall(const QString& callerName, const QString& callerUri);
    void mutedChanged(bool muted);
    void holdChanged(bool onHold);
    // The call's audio is encrypted (and no longer, when the call ends).
    void encryptedChanged(bool encrypted);
    // The line of the connected call, once a second.
    void qualityChanged(const rtc::CallQuality& quality);
    // A message for the user, shown modally: the phone waits until it is dismissed.
    void message(const QString& text, const QString& caption, NoticeIcon icon);

private:
    void onClientEvent(const rtc::Event& event);

    Services m_services;
    // Declared in the order they need each other; the destructor lets the calls
    // go before the engine client, which calls back into them.
    std::unique_ptr<StatusLine> m_status;
    std::unique_ptr<Registration> m_registration;
    std::unique_ptr<CallControl> m_calls;
    std::unique_ptr<Dialler> m_dialler;
};
