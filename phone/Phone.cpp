#include "phone/Phone.h"

#include "phone/AccountText.h"
#include "phone/CallStatus.h"
#include "rtc/IRTCClientProvisioning.h"
#include "rtc/IRTCProfile.h"
#include "rtc/IRTCSession.h"
#include "phone/KeyTones.h"
#include "phone/ProvisioningProfile.h"
#include "rtc/ResultText.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPhone, "softphone.phone", QtWarningMsg)

namespace {

const QString kAnyName = QStringLiteral("Any Name");
const QString kNotRegisteredMessage = QStringLiteral("Sorry, you are not registered, please select Menu - LoginAs");

using Saved = ISavedAccount::Setting;

}  // namespace

Phone::Phone(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_strRegState(regstate::NotRegistered)
{
    m_tmrConnected = new QTimer(this);
    m_tmrConnected->setObjectName(QStringLiteral("tmrConnected"));
    m_tmrConnected->setInterval(1000);
    connect(m_tmrConnected, &QTimer::timeout, this, &Phone::tick);

    m_dialTimer = new QTimer(this);
    m_dialTimer->setSingleShot(true);
    m_dialTimer->setTimerType(Qt::PreciseTimer);  // each tone heard whole, none early
    connect(m_dialTimer, &QTimer::timeout, this, &Phone::dialNextTone);
}

Phone::~Phone()
{
    // Calls and the profile belong to the engine; let them go before it does.
    objParticipant.reset();
    objSession.reset();
    objProfile.reset();
    objProvisioning = nullptr;
    objRTCClient.reset();
}

// ---- State shown to the world -----------------------------------------------------

void Phone::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}

void Phone::setNumber(const QString& text)
{
    if (m_number == text)
        return;
    m_number = text;
    emit numberChanged(text);
}

bool Phone::callTimerActive() const
{
    return m_tmrConnected->isActive();
}

void Phone::setRinging(bool ringing)
{
    if (m_ringing == ringing)
        return;
    m_ringing = ringing;
    emit ringingChanged(ringing);
}

void Phone::reportError(rtc::Result code)
{
    setStatus(status::ErrorPrefix + QString::number(code));
}

void Phone::reportErrorDescription(rtc::Result code)
{
    setStatus(status::ErrorPrefix + rtc::describeResult(code));
}

void Phone::showInputError()
{
    emit message(inputerror::Text, inputerror::Caption, NoticeIcon::Warning);
}

void Phone::SetInCallControls()
{
    m_controls = Controls::InCall;
    emit controlsChanged(m_controls);
}

void Phone::SetIdleControls()
{
    m_controls = Controls::Idle;
    m_tmrConnected->stop();
    emit controlsChanged(m_controls);
}

// ---- Start-up, login and exit ---------------------------------------------------

void Phone::reset()
{
    m_strRegState = regstate::NotRegistered;
    SetIdleControls();
    strAccount.clear();
    strPassword.clear();
    setStatus(QString());
    setStatus(status::NotLoggedIn);
}

bool Phone::logIn()
{
    if (!GetAccount())
        return false;
    if (strPassword.isEmpty())
        strPassword = strAccount;
    InitClient();
    RegisterProfile();
    return true;
}

bool Phone::loginAs()
{
    if (!GetAccount())
        return false;
    RegisterProfile();
    return true;
}

bool Phone::GetAccount()
{
    const LoginOutcome outcome = m_services.askForAccount ? m_services.askForAccount() : LoginOutcome::Dismissed;
    if (outcome == LoginOutcome::Exited)
        return false;
    if (m_services.account) {
        strPassword = m_services.account->read(Saved::Password);
        strAccount = m_services.account->read(Saved::Account);
        strSip = m_services.account->read(Saved::Sip);
    }
    return true;
}

void Phone::InitClient()
{
    if (!m_services.clientFactory)
        return;
    objRTCClient = m_services.clientFactory();
    if (!objRTCClient)
        return;
    if (rtc::result::failed(objRTCClient->Initialize())) {
        // An engine that cannot start is of no use; without it nothing registers
        // and every call is refused.
        objRTCClient.reset();
        return;
    }
    using namespace rtc::eventfilter;
    if (rtc::result::failed(
            objRTCClient->put_EventFilter(Client | RegistrationStateChange | SessionStateChange | Media))) {
        objRTCClient.reset();
        return;
    }
    objRTCClient->setEventHandler([this](const rtc::Event& e) { onClientEvent(e); });
    if (rtc::result::failed(objRTCClient->put_ListenForIncomingSessions(rtc::ListenMode::ListenBoth)))
        return;
    objRTCClient->SetPreferredMediaTypes(rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive, true);
}

void Phone::RegisterProfile()
{
    // An account the login dialog could not have produced never reaches the engine.
    if (const QString problem = account::accountProblem(strAccount); !problem.isEmpty()) {
        qCWarning(lcPhone) << "the saved account is not used:" << problem;
        emit message(problem, appinfo::Title, NoticeIcon::Warning);
        return;
    }
    strSIPIP = m_services.serverHost;
    strXMLProfile = profile::build(strAccount, strPassword, strSIPIP);
    if (!objRTCClient)
        return;
    objProvisioning = objRTCClient->provisioning();
    if (!objProvisioning)
        return;
    std::shared_ptr<rtc::IRTCProfile> created;
    const rtc::Result r = objProvisioning->CreateProfile(strXMLProfile, created);
    if (rtc::result::failed(r) || !created) {
        qCInfo(lcPhone) << "the account profile was refused:" << r;
        return;
    }
    objProfile = created;
    objProvisioning->EnableProfile(objProfile, rtc::RegisterAll);
}

rtc::Result Phone::InvokeTuningWizard(quintptr parentWindow)
{
    const rtc::Result r = objRTCClient ? objRTCClient->InvokeTuningWizard(parentWindow) : rtc::result::NoObject;
    if (rtc::result::failed(r))
        emit message(QStringLiteral("Error"), appinfo::Title, NoticeIcon::None);
    return r;
}

void Phone::prepareExit()
{
    if (m_status == status::Incoming || m_status == status::Answering || m_status == status::InProgress
        || m_status == status::Connected) {
        if (objSession) {
            const rtc::Result r = objSession->Terminate(rtc::TerminateReason::Shutdown);
            if (rtc::result::failed(r))
                qCWarning(lcPhone) << "ending the call at exit failed:" << r;
        }
    }
    strSave = m_services.account ? m_services.account->read(Saved::Save) : QString();
    if (strSave == QLatin1String("no"))
        EraseProfile();
}

void Phone::stop()
{
    m_tmrConnected->stop();
    cancelDialling();
}

void Phone::EraseProfile()
{
    if (!m_services.account)
        return;
    ISavedAccount& saved = *m_services.account;
    strPassword = saved.read(Saved::Password);
    strAccount = saved.read(Saved::Account);
    strSip = saved.read(Saved::Sip);
    if (!strPassword.isEmpty())
        saved.erase(Saved::Password);
    if (!strAccount.isEmpty())
        saved.erase(Saved::Account);
    if (!strSip.isEmpty())
        saved.erase(Saved::Sip);
}

// ---- Engine events -------------------------------------------------------------

void Phone::onClientEvent(const rtc::Event& event)
{
    switch (event.type) {
    case rtc::EventType::RegistrationStateChange:
        OnRegistrationStateChange(event);
        break;
    case rtc::EventType::SessionStateChange:
        OnSessionStateChange(event);
        break;
    case rtc::EventType::Media:
        OnMediaEvent(event);
        break;
    case rtc::EventType::Client:
        break;
    }
}

void Phone::OnRegistrationStateChange(const rtc::Event& event)
{
    switch (event.registrationState) {
    case rtc::RegistrationState::NotRegistered:
        m_strRegState = regstate::NotRegistered;
        setStatus(status::NotRegistered);
        break;
    case rtc::RegistrationState::Registering:
        m_strRegState = regstate::Registering;
        setStatus(status::Registering);
        break;
    case rtc::RegistrationState::Registered:
        m_strRegState = regstate::Registered;
        setStatus(status::ReadyToCall);
        emit numberBoxFocusWanted();
        break;
    case rtc::RegistrationState::Rejected:
        m_strRegState = regstate::Rejected;
        setStatus(status::Rejected);
        break;
    case rtc::RegistrationState::LoggedOff:
        m_strRegState = regstate::LoggedOff;
        setStatus(status::LoggedOff);
        break;
    case rtc::RegistrationState::Unregistering:
    case rtc::RegistrationState::Error:
        break;
    }
}

void Phone::OnSessionStateChange(const rtc::Event& event)
{
    if (event.sessionState == rtc::SessionState::Incoming) {
        rtc::SessionState current = rtc::SessionState::Idle;
        if (objSession && rtc::result::succeeded(objSession->get_State(current))
            && current == rtc::SessionState::Connected) {
            // Busy with a connected call: the new one is not shown, so it must not
            // ring on unseen at the caller's end either.
            letGo(event.session);
            return;
        }
        setStatus(status::Incoming);
        setRinging(objRTCClient && rtc::result::succeeded(objRTCClient->PlayRing(rtc::RingType::Phone, true)));
        // The new call takes the place of the one held before, which the window no
        // longer shows: that one ends now.
        std::shared_ptr<rtc::IRTCSession> displaced = std::move(objSession);
        objSession = event.session;
        if (displaced != objSession)
            letGo(displaced);
        if (objSession)
            emit incomingCall(objSession->remoteName(), objSession->remoteUri());
        return;
    }
    // Events of a session the phone does not hold (an incoming call that was
    // turned away, a call that has been replaced) must not act on the current
    // call; one that still goes on is ended.
    if (event.session && event.session != objSession) {
        if (event.sessionState != rtc::SessionState::Disconnected && event.sessionState != rtc::SessionState::Idle)
            letGo(event.session);
        return;
    }

    switch (event.sessionState) {
    case rtc::SessionState::Idle:
        setStatus(status::Idle);
        break;
    case rtc::SessionState::Answering:
        setStatus(status::Answering);
        if (objRTCClient)
            objRTCClient->PlayRing(rtc::RingType::Phone, false);
        setRinging(false);
        break;
    case rtc::SessionState::InProgress:
        setStatus(status::InProgress);
        break;
    case rtc::SessionState::Connected:
        connectCall();
        break;
    case rtc::SessionState::Disconnected:
        objSession.reset();
        objParticipant.reset();
        setStatus(status::Disconnected);
        emit creditShown(QStringLiteral(" "));
        emit balanceShown(QStringLiteral(" "));
        SetIdleControls();
        // An incoming call that hung up before it was answered: stop ringing.
        if (m_ringing && objRTCClient)
            objRTCClient->PlayRing(rtc::RingType::Phone, false);
        setRinging(false);
        break;
    case rtc::SessionState::Incoming:
        break;
    }
}

// Ends a call the window does not show: one still ringing here is declined as
// busy, any other (an outgoing call not yet answered, or one under way) ends as
// the end-call button would end it. Nothing is shown; failures only logged.
void Phone::letGo(const std::shared_ptr<rtc::IRTCSession>& session)
{
    if (!session)
        return;
    rtc::SessionState state = rtc::SessionState::Idle;
    if (rtc::result::failed(session->get_State(state)))
        state = rtc::SessionState::InProgress;
    if (state == rtc::SessionState::Disconnected)
        return;
    const rtc::TerminateReason reason =
        state == rtc::SessionState::Incoming ? rtc::TerminateReason::Busy : rtc::TerminateReason::Normal;
    const rtc::Result r = session->Terminate(reason);
    if (rtc::result::failed(r))
        qCInfo(lcPhone) << "ending a call the window does not show failed:" << r;
}

void Phone::connectCall()
{
    setStatus(status::Connected);
    credit.start(strCredit);
    duration = CallDuration();
    m_tmrConnected->start();
    SetInCallControls();
}

void Phone::OnMediaEvent(const rtc::Event& event)
{
    qCDebug(lcPhone) << "media" << (event.mediaEventType == rtc::MediaEventType::Started ? "started" : "stopped")
                     << "type" << event.mediaType;
}

void Phone::tick()
{
    duration.tick();
    credit.tick();
    emit creditShown(credit.caption());
}

// ---- Calls -----------------------------------------------------------------------

void Phone::callButton()
{
    if (m_status == status::Incoming) {
        const rtc::Result r = objSession ? objSession->Answer() : rtc::result::NoObject;
        if (rtc::result::failed(r))
            reportError(r);
        return;
    }
    MakeCall();
}

void Phone::answerCall()
{
    if (m_status == status::Incoming)
        callButton();
}

void Phone::declineCall()
{
    if (m_status == status::Incoming)
        endCallButton();
}

// Dialling sounds the number's tones one every dialToneGapMs, in order, and places
// the call after the last one. The wait is a timer, so the window repaints and the
// engine runs meanwhile. The number is taken once, when dialling begins; the
// in-call layout goes up at once, so the box, Call and Clear cannot change it, and
// keypad keys are ignored until the call is placed. End call stops the dialling
// before any call exists.
void Phone::MakeCall()
{
    if (m_dialling)
        return;
    if (m_strRegState != regstate::Registered) {
        emit message(kNotRegisteredMessage, appinfo::Title, NoticeIcon::None);
        return;
    }
    m_dialNumber = m_number;
    m_dialPosition = 0;
    m_dialling = true;
    SetInCallControls();
    dialNextTone();
}

void Phone::dialNextTone()
{
    if (!m_dialling)
        return;
    if (m_dialPosition >= m_dialNumber.length()) {
        placeCall();
        return;
    }
    const QChar c = m_dialNumber.at(m_dialPosition++);
    if (keytones::isKeyCharacter(c))
        PlayKeyTone(keytones::toneNameFor(c));
    else if (c != QChar(8))
        showInputError();  // modal: the next tone waits until it is dismissed
    if (m_dialling)        // the message may have ended the program
        m_dialTimer->start(m_services.dialToneGapMs);
}

void Phone::cancelDialling()
{
    m_dialling = false;
    m_dialTimer->stop();
}

void Phone::placeCall()
{
    m_dialling = false;
    const QString dialled = m_dialNumber;
    const QString uri = QStringLiteral("sip:") + dialled + QLatin1Char('@') + strSIPIP;

    const bool pcToPc = dialled.length() == 10;
    std::shared_ptr<rtc::IRTCSession> created;
    rtc::Result r = rtc::result::NoObject;
    if (objRTCClient) {
        r = pcToPc ? objRTCClient->CreateSession(rtc::SessionType::PcToPc, QString(), nullptr, 0, created)
                   : objRTCClient->CreateSession(rtc::SessionType::PcToPhone, QString(), objProfile,
                                                 rtc::SessionFlagUseProfile, created);
    }
    if (rtc::result::failed(r) || !created)
        reportError(rtc::result::failed(r) ? r : rtc::result::Fail);
    else
        objSession = created;

    std::shared_ptr<rtc::IRTCParticipant> participant;
    r = objSession ? objSession->AddParticipant(uri, kAnyName, participant) : rtc::result::NoObject;
    if (rtc::result::failed(r)) {
        reportError(r);
        // Nothing was called, so no session will ever report an end that brings
        // the idle layout back: bring it back now, keeping the error on the status
        // line. Otherwise Call, Clear and the number box would stay locked until
        // the next login. A session made for this call and never used is let go,
        // so that a later placement cannot go out through it.
        if (created && objSession == created)
            objSession.reset();
        SetIdleControls();
        return;
    }
    objParticipant = participant;
    SetInCallControls();
}

void Phone::endCallButton()
{
    if (m_dialling) {
        // Nothing has been called yet: stop dialling, no call to end or log.
        cancelDialling();
        SetIdleControls();
        return;
    }
    emit callEnding(m_number, duration);

    rtc::SessionState state = rtc::SessionState::Incoming;
    rtc::Result r = objSession ? objSession->get_State(state) : rtc::result::NoObject;
    if (rtc::result::failed(r)) {
        reportErrorDescription(r);
        state = rtc::SessionState::Incoming;
    }
    if (state == rtc::SessionState::Incoming) {
        r = objSession ? objSession->Terminate(rtc::TerminateReason::Reject) : rtc::result::NoObject;
        if (rtc::result::failed(r))
            reportErrorDescription(r);
        r = objRTCClient ? objRTCClient->PlayRing(rtc::RingType::Phone, false) : rtc::result::NoObject;
        if (rtc::result::failed(r))
            reportErrorDescription(r);
        setRinging(false);
    } else {
        r = objSession->Terminate(rtc::TerminateReason::Normal);
        if (rtc::result::failed(r))
            reportErrorDescription(r);
    }
}

// ---- Keys ------------------------------------------------------------------------

void Phone::PlayKeyTone(const QString& toneName)
{
    if (m_status == status::Connected) {
        const std::optional<rtc::DtmfTone> code = keytones::dtmfFor(toneName);
        if (code && objRTCClient)
            objRTCClient->SendDTMF(*code);
        return;
    }
    emit keyTone(keytones::resourceFor(toneName));
}

void Phone::keypad(QChar key)
{
    if (m_dialling)
        return;  // the number's own tones are sounding
    PlayKeyTone(keytones::toneNameFor(key));
    setNumber(m_number + key);
}

void Phone::clearNumber()
{
    setStatus(status::ReadyToCallCleared);
    setNumber(QString());
    emit numberBoxFocusWanted();
}

void Phone::deleteLastDigit()
{
    if (!m_number.isEmpty())
        setNumber(m_number.left(m_number.length() - 1));
}

bool Phone::numberKeyTyped(QChar c)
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
