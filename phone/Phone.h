#pragma once

#include "phone/CallClocks.h"
#include "phone/ISavedAccount.h"
#include "common/IUserNotifier.h"
#include "rtc/IRTCClient.h"
#include "rtc/RtcTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace rtc {
class IRTCClientProvisioning;
class IRTCParticipant;
class IRTCProfile;
class IRTCSession;
}  // namespace rtc

// The outcome of one showing of the login dialog.
enum class LoginOutcome { LoggedIn, Exited, Dismissed };

// The phone's rules, with no window: the engine client, the current call, the
// registration state, the status text, the number being dialled and the call and
// credit clocks. Windows show what it signals and forward clicks and keys to it.
// Everything runs on the GUI thread, engine events included.
class Phone : public QObject {
    Q_OBJECT
public:
    // Which of the two layouts of the call controls is up.
    enum class Controls { Idle, InCall };

    struct Services {
        ISavedAccount* account = nullptr;  // the saved account; not owned
        rtc::ClientFactory clientFactory;
        // Shows the login dialog modally; the account is then read back from the saved account.
        std::function<LoginOutcome()> askForAccount;
        QString serverHost;
        int dialToneGapMs = 100;  // between the tones of a number being dialled
    };

    explicit Phone(Services services, QObject* parent = nullptr);
    ~Phone() override;

    // The window that shows the login dialog hands in how; null when it goes.
    void setAccountPrompt(std::function<LoginOutcome()> prompt) { m_services.askForAccount = std::move(prompt); }

    // The first steps of start-up: not registered, idle controls, "Not logged in...".
    void reset();
    // The rest of start-up: the login dialog, the account, the client and its
    // profile. False when the user left the login dialog with EXIT.
    bool logIn();
    // "Login As...": the dialog again, then the new account registers. False on EXIT.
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

    void MakeCall();
    void PlayKeyTone(const QString& toneName);
    void EraseProfile();
    void tick();  // one second of the call timer

    const QString& status() const { return m_status; }
    const QString& strRegState() const { return m_strRegState; }
    const QString& number() const { return m_number; }
    void setNumber(const QString& text);  // the number box, the phone book and the history write it
    Controls controls() const { return m_controls; }
    bool callTimerActive() const;
    bool dialling() const { return m_dialling; }
    // The credit text in whole seconds; normally empty, as the service sends none.
    void setCredit(const QString& seconds) { strCredit = seconds; }

    QString strXMLProfile;
    QString strSIPIP;
    CallDuration duration;  // timehr, timemin, intConnectedSeconds
    CreditClock credit;     // timehr1, timemin1, timesec

signals:
    void statusChanged(const QString& text);
    void numberChanged(const QString& text);
    void controlsChanged(Phone::Controls controls);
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
    // A message for the user, shown modally: the phone waits until it is dismissed.
    void message(const QString& text, const QString& caption, NoticeIcon icon);

private:
    bool GetAccount();
    void InitClient();
    void RegisterProfile();
    void onClientEvent(const rtc::Event& event);
    void OnRegistrationStateChange(const rtc::Event& event);
    void OnSessionStateChange(const rtc::Event& event);
    void OnMediaEvent(const rtc::Event& event);
    void connectCall();
    void letGo(const std::shared_ptr<rtc::IRTCSession>& session);
    void SetInCallControls();
    void SetIdleControls();
    void dialNextTone();
    void placeCall();
    void cancelDialling();
    void setStatus(const QString& text);
    void setRinging(bool ringing);
    void reportError(rtc::Result code);
    void reportErrorDescription(rtc::Result code);
    void showInputError();

    Services m_services;

    QString strAccount;
    QString strPassword;
    QString strSip;
    QString strSave;
    QString strCredit;
    QString m_strRegState;
    QString m_status;
    QString m_number;
    Controls m_controls = Controls::Idle;
    bool m_ringing = false;  // the ring was started and not yet stopped

    QTimer* m_tmrConnected = nullptr;  // the one-second call timer
    QTimer* m_dialTimer = nullptr;     // paces the tones of the number being dialled
    QString m_dialNumber;              // the number as it stood when dialling began
    int m_dialPosition = 0;            // the next character to sound
    bool m_dialling = false;

    // Declared last so that the client, which calls back into the phone, goes
    // before anything its handler touches.
    std::shared_ptr<rtc::IRTCProfile> objProfile;
    std::shared_ptr<rtc::IRTCSession> objSession;
    std::shared_ptr<rtc::IRTCParticipant> objParticipant;
    rtc::IRTCClientProvisioning* objProvisioning = nullptr;  // part of objRTCClient
    std::unique_ptr<rtc::IRTCClient> objRTCClient;
};
