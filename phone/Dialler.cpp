#include "phone/Dialler.h"

#include "phone/CallControl.h"
#include "phone/KeyTones.h"
#include "phone/Registration.h"
#include "phone/StatusLine.h"

#include <QTimer>

namespace {
const QString kNotRegisteredMessage = QStringLiteral("Sorry, you are not registered, please select Menu - LoginAs");
}  // namespace

Dialler::Dialler(Registration& registration, CallControl& calls, StatusLine& status, int toneGapMs, QObject* parent)
    : QObject(parent), m_registration(registration), m_calls(calls), m_status(status), m_toneGapMs(toneGapMs)
{
    m_dialTimer = new QTimer(this);
    m_dialTimer->setSingleShot(true);
    m_dialTimer->setTimerType(Qt::PreciseTimer);  // each tone heard whole, none early
    connect(m_dialTimer, &QTimer::timeout, this, &Dialler::dialNextTone);
    connect(&m_calls, &CallControl::stateChanged, this, &Dialler::onCallState);
}

void Dialler::setNumber(const QString& text)
{
    if (m_number == text)
        return;
    m_number = text;
    emit numberChanged(text);
}

void Dialler::showInputError()
{
    emit message(inputerror::Text, inputerror::Caption, NoticeIcon::Warning);
}

// The number is taken once, when dialling begins; the in-call layout goes up at
// once, so the box, Call and Clear cannot change it, and keypad keys are ignored
// until the call is placed. End call, an incoming call or the exit stop the
// dialling before any call exists.
void Dialler::MakeCall()
{
    if (m_dialling)
        return;
    // One line: while a call rings or is being answered, no second one is placed.
    if (m_calls.state() != CallState::None)
        return;
    if (!m_registration.registered()) {
        emit message(kNotRegisteredMessage, appinfo::Title, NoticeIcon::None);
        return;
    }
    m_dialNumber = m_number;
    m_dialPosition = 0;
    m_dialling = true;
    m_calls.beginDialling();
    dialNextTone();
}

void Dialler::dialNextTone()
{
    if (!m_dialling)
        return;
    if (m_dialPosition >= m_dialNumber.length()) {
        m_dialling = false;
        m_calls.place(m_dialNumber);
        return;
    }
    const QChar c = m_dialNumber.at(m_dialPosition++);
    if (keytones::isKeyCharacter(c))
        PlayKeyTone(keytones::toneNameFor(c));
    else if (c != QChar(8))
        showInputError();  // modal: the next tone waits until it is dismissed
    if (m_dialling)        // the message may have ended the dialling, or the program
        m_dialTimer->start(m_toneGapMs);
}

void Dialler::onCallState(CallState state)
{
    // The dialling ended without a call placed by it: the end-call button, a
    // caller who came first, the exit.
    if (m_dialling && state != CallState::Dialling) {
        m_dialling = false;
        m_dialTimer->stop();
    }
}

void Dialler::stop()
{
    m_dialling = false;
    m_dialTimer->stop();
}

void Dialler::PlayKeyTone(const QString& toneName)
{
    if (m_calls.state() == CallState::Connected) {
        const std::optional<rtc::DtmfTone> code = keytones::dtmfFor(toneName);
        if (code && m_registration.client())
            m_registration.client()->SendDTMF(*code);
        return;
    }
    emit keyTone(keytones::resourceFor(toneName));
}

void Dialler::keypad(QChar key)
{
    if (m_dialling)
        return;  // the number's own tones are sounding
    PlayKeyTone(keytones::toneNameFor(key));
    setNumber(m_number + key);
}

void Dialler::clearNumber()
{
    m_status.showCleared();
    setNumber(QString());
    emit numberBoxFocusWanted();
}

void Dialler::deleteLastDigit()
{
    if (!m_number.isEmpty())
        setNumber(m_number.left(m_number.length() - 1));
}

bool Dialler::numberKeyTyped(QChar c)
{
    if (c == QLatin1Char('\t') || c == QChar(0x7f))
        return false;  // focus moves and Delete keep their usual meaning
    const bool isEnter = c == QLatin1Char('\r') || c == QLatin1Char('\n');
    const bool isBackspace = c == QChar(8);
    if (!keytones::isKeyCharacter(c) && !isEnter && !isBackspace) {
        showInputError();
        return true;
    }
    if (isEnter && m_number.length() > 9) {
        MakeCall();
        return true;
    }
    if (keytones::isKeyCharacter(c))
        PlayKeyTone(keytones::toneNameFor(c));
    return false;
}
