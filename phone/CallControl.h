#pragma once

#include "phone/CallClocks.h"
#include "phone/CurrentCall.h"
#include "phone/PhoneState.h"
#include "rtc/RtcTypes.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;
class Registration;
class StatusLine;

// The call the window shows, as a state machine: the engine's session events,
// answering, ending, the ring, the two layouts of the controls and the call and
// credit clocks. One call at a time: a second caller while a call rings, is
// being answered or is connected hears busy; an incoming call takes the place of
// an outgoing one not yet answered, which is ended. A call the window does not
// show is never left running. GUI thread.
class CallControl : public QObject {
    Q_OBJECT
public:
    CallControl(Registration& registration, StatusLine& status, QObject* parent = nullptr);
    ~CallControl() override;

    CallState state() const { return m_call.state; }
    const CurrentCall& call() const { return m_call; }
    ControlLayout controls() const { return m_controls; }
    bool ringing() const { return m_ringing; }
    bool callTimerActive() const;

    void reset();  // start-up: idle controls, no call

    // Answers the ringing call; nothing when no call rings.
    void answer();
    // The end-call button: the call is logged (`number` is the number box's text),
    // then a ringing call is declined and any other ended.
    void endCallButton(const QString& number);
    // Declines the ringing call as the end-call button would; nothing when none rings.
    void decline(const QString& number);

    // Dialling: the in-call layout goes up while the number's tones sound, then
    // the call is placed, or the dialling is given up (no call, idle controls).
    void beginDialling();
    void place(const QString& number);
    void abandonDialling();

    // The call ends because the program leaves (reason shutdown) or another
    // account logs in; nothing is logged.
    void endForExit();
    void endForNewAccount();
    // Sessions go before the engine does.
    void release();
    void stopClock();  // the window is going: no more ticks

    void OnSessionStateChange(const rtc::Event& event);
    void OnMediaEvent(const rtc::Event& event);
    void tick();  // one second of the call timer: the clocks, the line's quality

    // The person's microphone and hold, during a live call; both end with the call.
    bool muted() const { return m_muted; }
    bool encrypted() const { return m_encrypted; }  // the call's audio, as the engine reports it
    bool onHold() const { return m_onHold; }
    void setMuted(bool muted);
    void setOnHold(bool hold);
    void setCredit(const QString& seconds) { m_strCredit = seconds; }

    CallDuration duration;  // timehr, timemin, intConnectedSeconds
    CreditClock credit;     // timehr1, timemin1, timesec

signals:
    void stateChanged(CallState state);
    void controlsChanged(ControlLayout controls);
    void ringingChanged(bool ringing);
    // An incoming call started ringing; the caller as the signalling names them.
    void incomingCall(const QString& callerName, const QString& callerUri);
    void creditShown(const QString& caption);   // the hidden credit label
    void balanceShown(const QString& caption);  // the hidden balance label
    // What the person should know about the call, beside the status line: why it
    // ended, or that it has no sound. Empty: nothing; cleared when the next call starts.
    void noticeChanged(const QString& text);
    void mutedChanged(bool muted);
    void encryptedChanged(bool encrypted);
    void holdChanged(bool onHold);
    // The line of the connected call, once a second.
    void qualityChanged(const rtc::CallQuality& quality);
    // A call rang here unanswered and the caller gave up.
    void missedCall(const QString& callerName, const QString& callerUri);
    // The user ended a call: what the call history keeps. Sent before the call is
    // terminated, and handled at once.
    void callEnding(const QString& number, const CallDuration& duration);

private:
    void setState(CallState state);
    void setControls(ControlLayout controls);
    // Stops the ring if it sounds, or asks the engine to stop it anyway.
    rtc::Result stopRing(bool evenIfSilent = false);
    void onIncoming(const std::shared_ptr<rtc::IRTCSession>& session);
    void onDisconnected(const rtc::Event& event);
    void setNotice(const QString& text);
    void watchLine(const rtc::CallQuality& quality);
    void releaseControls();  // unmuted, off hold: the call has gone
    void connectCall();
    void terminate(rtc::TerminateReason ringingReason, rtc::TerminateReason otherReason);
    void letGo(const std::shared_ptr<rtc::IRTCSession>& session);
    void reportError(rtc::Result code);
    void reportErrorDescription(rtc::Result code);

    Registration& m_registration;
    StatusLine& m_status;
    CurrentCall m_call;
    ControlLayout m_controls = ControlLayout::Idle;
    bool m_ringing = false;    // the ring was started and not yet stopped
    bool m_endedHere = false;  // the person (or the program) ended the current call
    QString m_notice;
    bool m_muted = false;
    bool m_encrypted = false;
    bool m_onHold = false;
    int m_badSeconds = 0;   // in a row with loss enough to hear
    int m_goodSeconds = 0;  // in a row since, while the warning shows
    QString m_lineWarning;  // the bad line's notice while it stands
    QString m_strCredit;
    QTimer* m_tmrConnected = nullptr;  // the one-second call timer
};
