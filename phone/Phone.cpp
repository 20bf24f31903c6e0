/*
 * Builds the status line, the registration, the call control and the dialler, routes the engine's
 * events to them and relays their signals unchanged as its own. Each public call goes to the one
 * part that owns it, except where order matters: logging in, the login-as swap, exit and teardown.
 * The parts share the status line and hold references to one another, so they are made and let go
 * in a fixed order.
 */
#include "phone/Phone.h"

#include "phone/CallControl.h"
#include "phone/Dialler.h"
#include "phone/Registration.h"
#include "phone/StatusLine.h"
#include "phone/WrittenNumber.h"
#include "rtc/IRTCClient.h"

// The initialiser order follows the member order: the services first, then each part built from
// those made before it. The dialler comes last because it needs both the registration and the
// calls.
Phone::Phone(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_status(std::make_unique<StatusLine>()),
      m_registration(std::make_unique<Registration>(m_services, *m_status)),
      m_calls(std::make_unique<CallControl>(*m_registration, *m_status)),
      m_dialler(std::make_unique<Dialler>(*m_registration, *m_calls, *m_status, m_services.dialToneGapMs))
{
    // Engine events enter through this one handler, which holds this; the destructor releases the
    // client before the phone goes.
    m_registration->setEventHandler([this](const rtc::Event& e) { onClientEvent(e); });

    connect(m_status.get(), &StatusLine::changed, this, &Phone::statusChanged);
    connect(m_registration.get(), &Registration::numberBoxFocusWanted, this, &Phone::numberBoxFocusWanted);
    connect(m_registration.get(), &Registration::message, this, &Phone::message);
    connect(m_calls.get(), &CallControl::controlsChanged, this, &Phone::controlsChanged);
    connect(m_calls.get(), &CallControl::stateChanged, this, &Phone::callStateChanged);
    connect(m_calls.get(), &CallControl::ringingChanged, this, &Phone::ringingChanged);
    connect(m_calls.get(), &CallControl::incomingCall, this, &Phone::incomingCall);
    connect(m_calls.get(), &CallControl::creditShown, this, &Phone::creditShown);
    connect(m_calls.get(), &CallControl::balanceShown, this, &Phone::balanceShown);
    connect(m_calls.get(), &CallControl::callEnding, this, &Phone::callEnding);
    connect(m_calls.get(), &CallControl::noticeChanged, this, &Phone::noticeChanged);
    connect(m_calls.get(), &CallControl::missedCall, this, &Phone::missedCall);
    connect(m_calls.get(), &CallControl::mutedChanged, this, &Phone::mutedChanged);
    connect(m_calls.get(), &CallControl::holdChanged, this, &Phone::holdChanged);
    connect(m_calls.get(), &CallControl::encryptedChanged, this, &Phone::encryptedChanged);
    connect(m_calls.get(), &CallControl::qualityChanged, this, &Phone::qualityChanged);
    connect(m_dialler.get(), &Dialler::numberChanged, this, &Phone::numberChanged);
    connect(m_dialler.get(), &Dialler::keyTone, this, &Phone::keyTone);
    connect(m_dialler.get(), &Dialler::numberBoxFocusWanted, this, &Phone::numberBoxFocusWanted);
    connect(m_dialler.get(), &Dialler::message, this, &Phone::message);
}

Phone::~Phone()
{
    // Calls belong to the engine; they go before it does.
    m_dialler->stop();
    // The dialler stops first so no pending tone places a call, then the sessions go, then the
    // client whose events reach them.
    m_calls->release();
    m_registration->releaseClient();
}

void Phone::onClientEvent(const rtc::Event& event)
{
    switch (event.type) {
    case rtc::EventType::RegistrationStateChange:
        m_registration->OnRegistrationStateChange(event);
        break;
    case rtc::EventType::SessionStateChange:
        m_calls->OnSessionStateChange(event);
        break;
    case rtc::EventType::Media:
        m_calls->OnMediaEvent(event);
        break;
    case rtc::EventType::Client:
        // Client events are taken and reach no part.
        break;
    }
}

// ---- Start-up, login and exit ---------------------------------------------------

void Phone::reset()
{
    m_registration->reset();
    m_calls->reset();
    m_status->showNotLoggedIn();
}

// False when GetAccount reports the dialog left with EXIT. Otherwise the default password is set,
// then the client is made, and only then is the profile registered on it.
bool Phone::logIn()
{
    if (!m_registration->GetAccount())
        return false;
    m_registration->defaultPassword();
    m_registration->InitClient();
    m_registration->RegisterProfile();
    return true;
}

bool Phone::loginAs()
{
    if (!m_registration->GetAccount())
        return false;
    // The call belongs to the account that is being replaced.
    m_calls->endForNewAccount();
    // Unlike logIn, no new client is made: the existing one registers the new profile.
    m_registration->RegisterProfile();
    return true;
}

rtc::Result Phone::InvokeTuningWizard(quintptr parentWindow)
{
    rtc::IRTCClient* client = m_registration->client();
    // Without a client, NoObject stands for the result; a failing result brings up a bare "Error"
    // message.
    const rtc::Result r = client ? client->InvokeTuningWizard(parentWindow) : rtc::result::NoObject;
    if (rtc::result::failed(r))
        emit message(QStringLiteral("Error"), appinfo::Title, NoticeIcon::None);
    return r;
}

void Phone::prepareExit()
{
    // Dialling stops before the call ends, so no tone left on the timer places a call during exit.
    // The profile is erased only when the save flag reads exactly "no".
    m_dialler->stop();
    m_calls->endForExit();
    if (m_registration->saveFlag() == QLatin1String("no"))
        EraseProfile();
}

void Phone::stop()
{
    m_calls->stopClock();
    m_dialler->stop();
}

void Phone::EraseProfile()
{
    m_registration->EraseProfile();
}

void Phone::tick()
{
    m_calls->tick();
}

// ---- Calls and keys -----------------------------------------------------------------

void Phone::callButton()
{
    // One button, two jobs: a ringing call is answered, and anything else goes to the dialler,
    // which itself refuses while dialling, during a call or when not registered.
    if (m_calls->state() == CallState::Ringing) {
        m_calls->answer();
        return;
    }
    m_dialler->MakeCall();
}

void Phone::endCallButton()
{
    // The number box's text goes along so the call history can log it.
    m_calls->endCallButton(m_dialler->number());
}

void Phone::answerCall()
{
    m_calls->answer();
}

void Phone::declineCall()
{
    m_calls->decline(m_dialler->number());
}

void Phone::toggleMute()
{
    m_calls->setMuted(!m_calls->muted());
}

void Phone::toggleHold()
{
    m_calls->setOnHold(!m_calls->onHold());
}

bool Phone::muted() const
{
    return m_calls->muted();
}

bool Phone::onHold() const
{
    return m_calls->onHold();
}

void Phone::MakeCall()
{
    m_dialler->MakeCall();
}

void Phone::PlayKeyTone(const QString& toneName)
{
    m_dialler->PlayKeyTone(toneName);
}

void Phone::keypad(QChar key)
{
    m_dialler->keypad(key);
}

bool Phone::numberKeyTyped(QChar key)
{
    return m_dialler->numberKeyTyped(key);
}

void Phone::clearNumber()
{
    m_dialler->clearNumber();
}

void Phone::deleteLastDigit()
{
    m_dialler->deleteLastDigit();
}

// ---- State ---------------------------------------------------------------------------

CallState Phone::callState() const
{
    return m_calls->state();
}

RegState Phone::registration() const
{
    return m_registration->state();
}

bool Phone::ringing() const
{
    return m_calls->ringing();
}

const CurrentCall& Phone::currentCall() const
{
    return m_calls->call();
}

const QString& Phone::status() const
{
    return m_status->text();
}

QString Phone::strRegState() const
{
    return phonestate::code(m_registration->state());
}

const QString& Phone::number() const
{
    return m_dialler->number();
}

void Phone::setNumber(const QString& text)
{
    m_dialler->setNumber(text);
}

Phone::Controls Phone::controls() const
{
    return m_calls->controls();
}

bool Phone::callTimerActive() const
{
    return m_calls->callTimerActive();
}

bool Phone::dialling() const
{
    return m_dialler->dialling();
}

void Phone::setCredit(const QString& seconds)
{
    m_calls->setCredit(seconds);
}

std::optional<QString> Phone::numberFromWritten(const QString& written) const
{
    // Spaces around the text are removed before normalize sees it, along with the prefix from the
    // services.
    return writtennumber::normalize(written.trimmed(), m_services.internationalPrefix);
}

const QString& Phone::strSIPIP() const
{
    return m_registration->serverHost();
}

const QString& Phone::strXMLProfile() const
{
    return m_registration->profileText();
}

const CallDuration& Phone::duration() const
{
    // A reference to the call control's own clock, so it keeps changing as the timer ticks.
    return m_calls->duration;
}

const CreditClock& Phone::credit() const
{
    return m_calls->credit;
}
