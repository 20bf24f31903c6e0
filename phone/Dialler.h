#pragma once

#include "common/IUserNotifier.h"
#include "phone/PhoneState.h"

#include <QChar>
#include <QObject>
#include <QString>

class CallControl;
class QTimer;
class Registration;
class StatusLine;

// The number and the keys: the number box's text and its key filter, the keypad,
// each key's tone (or its DTMF digit while a call is connected), and dialling,
// which sounds the number's tones one every gap on a timer before the call is
// placed. The wait is a timer, so the window repaints and the engine runs
// meanwhile. GUI thread.
class Dialler : public QObject {
    Q_OBJECT
public:
    Dialler(Registration& registration, CallControl& calls, StatusLine& status, int toneGapMs,
            QObject* parent = nullptr);

    const QString& number() const { return m_number; }
    void setNumber(const QString& text);
    bool dialling() const { return m_dialling; }

    void MakeCall();
    void PlayKeyTone(const QString& toneName);
    void keypad(QChar key);
    // A key typed into the number box, before the box takes it. True when taken
    // here (refused, or Enter that dialled); false lets the box edit.
    bool numberKeyTyped(QChar key);
    void clearNumber();
    void deleteLastDigit();
    void stop();  // no more tones: the window is going

signals:
    void numberChanged(const QString& text);
    void keyTone(const QString& resource);  // a key's tone to play here
    void numberBoxFocusWanted();
    void message(const QString& text, const QString& caption, NoticeIcon icon);

private:
    void dialNextTone();
    void onCallState(CallState state);
    void showInputError();

    Registration& m_registration;
    CallControl& m_calls;
    StatusLine& m_status;
    int m_toneGapMs;

    QString m_number;
    QTimer* m_dialTimer = nullptr;  // paces the tones of the number being dialled
    QString m_dialNumber;           // the number as it stood when dialling began
    int m_dialPosition = 0;         // the next character to sound
    bool m_dialling = false;
};
