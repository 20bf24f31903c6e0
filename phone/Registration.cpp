/*
 * Carries the account from the login dialog to the calling engine. GetAccount reads the saved
 * account back after the dialog, and defaultPassword fills an empty password. InitClient makes and
 * sets up the engine client, and RegisterProfile builds the XML profile and enables it for
 * registration. The engine's registration reports then arrive at OnRegistrationStateChange, which
 * keeps the latest as a RegState and passes it to the status line. reset and each newly created
 * profile clear m_reported, so the first report for an account always shows.
 */
#include "phone/Registration.h"

#include "phone/AccountText.h"
#include "phone/ProvisioningProfile.h"
#include "phone/StatusLine.h"
#include "rtc/IRTCClientProvisioning.h"
#include "rtc/IRTCProfile.h"

#include <QLoggingCategory>

// Only warnings and above are logged unless the category is turned up.
Q_LOGGING_CATEGORY(lcRegistration, "softphone.phone.registration", QtWarningMsg)

namespace {
using Saved = ISavedAccount::Setting;
}  // namespace

Registration::Registration(PhoneServices& services, StatusLine& status, QObject* parent)
    : QObject(parent), m_services(services), m_status(status)
{}

Registration::~Registration()
{
    releaseClient();
}

void Registration::releaseClient()
{
    // The profile belongs to the engine; it goes before the engine does.
    m_profile.reset();
    // The provisioning pointer lives inside the client, so it is cleared before the client it
    // points into goes.
    m_provisioning = nullptr;
    m_client.reset();
}

void Registration::reset()
{
    m_state = RegState::NotRegistered;
    m_reported.reset();
    m_strAccount.clear();
    m_strPassword.clear();
}

bool Registration::GetAccount()
{
    // With no dialog the outcome counts as dismissed, and the saved account is still read back;
    // only EXIT returns false.
    const LoginOutcome outcome = m_services.askForAccount ? m_services.askForAccount() : LoginOutcome::Dismissed;
    if (outcome == LoginOutcome::Exited)
        return false;
    if (m_services.account) {
        m_strPassword = m_services.account->read(Saved::Password);
        m_strAccount = m_services.account->read(Saved::Account);
        m_strSip = m_services.account->read(Saved::Sip);
    }
    return true;
}

void Registration::defaultPassword()
{
    if (m_strPassword.isEmpty())
        m_strPassword = m_strAccount;
}

void Registration::InitClient()
{
    // A missing factory, a null client, a failed start or a refused event filter leaves m_client
    // empty, so client() is null and RegisterProfile stops before reaching the engine.
    if (!m_services.clientFactory)
        return;
    m_client = m_services.clientFactory();
    if (!m_client)
        return;
    if (rtc::result::failed(m_client->Initialize())) {
        // An engine that cannot start is of no use; without it nothing registers
        // and every call is refused.
        m_client.reset();
        return;
    }
    using namespace rtc::eventfilter;
    if (rtc::result::failed(m_client->put_EventFilter(Client | RegistrationStateChange | SessionStateChange | Media))) {
        m_client.reset();
        return;
    }
    // The lambda reads m_eventHandler at each event, so a handler set after InitClient still
    // receives events; while none is set, events are dropped.
    m_client->setEventHandler([this](const rtc::Event& e) {
        if (m_eventHandler)
            m_eventHandler(e);
    });
    if (rtc::result::failed(m_client->put_ListenForIncomingSessions(rtc::ListenMode::ListenBoth)))
        return;
    m_client->SetPreferredMediaTypes(rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive, true);
}

void Registration::RegisterProfile()
{
    // An account the login dialog could not have produced never reaches the engine.
    if (const QString problem = account::accountProblem(m_strAccount); !problem.isEmpty()) {
        qCWarning(lcRegistration) << "the saved account is not used:" << problem;
        emit message(problem, appinfo::Title, NoticeIcon::Warning);
        return;
    }
    // The host is copied when the profile is built, so serverHost() names the server of the
    // current profile.
    m_strSIPIP = m_services.serverHost;
    m_strXMLProfile = profile::build(m_strAccount, m_strPassword, m_strSIPIP);
    if (!m_client)
        return;
    m_provisioning = m_client->provisioning();
    if (!m_provisioning)
        return;
    std::shared_ptr<rtc::IRTCProfile> created;
    const rtc::Result r = m_provisioning->CreateProfile(m_strXMLProfile, created);
    // A refused profile leaves m_profile and m_reported as they were, and nothing new registers.
    if (rtc::result::failed(r) || !created) {
        qCInfo(lcRegistration) << "the account profile was refused:" << r;
        return;
    }
    m_profile = created;
    // The new account's first report is shown whatever the last one said.
    m_reported.reset();
    m_provisioning->EnableProfile(m_profile, rtc::RegisterAll);
}

QString Registration::saveFlag() const
{
    // Empty when no saved account is given.
    return m_services.account ? m_services.account->read(Saved::Save) : QString();
}

void Registration::EraseProfile()
{
    if (!m_services.account)
        return;
    ISavedAccount& saved = *m_services.account;
    m_strPassword = saved.read(Saved::Password);
    m_strAccount = saved.read(Saved::Account);
    m_strSip = saved.read(Saved::Sip);
    // A setting is erased only when it holds text; the values read stay in the members afterwards.
    if (!m_strPassword.isEmpty())
        saved.erase(Saved::Password);
    if (!m_strAccount.isEmpty())
        saved.erase(Saved::Account);
    if (!m_strSip.isEmpty())
        saved.erase(Saved::Sip);
}

void Registration::OnRegistrationStateChange(const rtc::Event& event)
{
    // Why the server was not registered with (a certificate that failed its
    // check): the engine says it once.
    if (!event.registrationProblem.isEmpty())
        emit message(event.registrationProblem, appinfo::Title, NoticeIcon::Warning);
    std::optional<RegState> next;
    switch (event.registrationState) {
    case rtc::RegistrationState::NotRegistered:
        next = RegState::NotRegistered;
        break;
    case rtc::RegistrationState::Registering:
        next = RegState::Registering;
        break;
    case rtc::RegistrationState::Registered:
        next = RegState::Registered;
        break;
    case rtc::RegistrationState::Rejected:
        next = RegState::Rejected;
        break;
    case rtc::RegistrationState::LoggedOff:
        next = RegState::LoggedOff;
        break;
    case rtc::RegistrationState::Unregistering:
    case rtc::RegistrationState::Error:
        break;  // the registration stands as it was
    }
    // A repeat of the last reported state, as on a renewal, returns here, so the status line is
    // not rewritten and the number box is not asked for focus again. Example: Registered,
    // Registered, NotRegistered makes two changes.
    if (!next || next == m_reported)
        return;
    m_reported = next;
    m_state = *next;
    m_status.showRegistration(*next);
    if (*next == RegState::Registered)
        emit numberBoxFocusWanted();
}
