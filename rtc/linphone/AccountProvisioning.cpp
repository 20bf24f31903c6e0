#include "rtc/linphone/AccountProvisioning.h"

#include "rtc/linphone/EngineProfile.h"
#include "rtc/linphone/EngineRunner.h"
#include "rtc/linphone/EventQueue.h"
#include "rtc/linphone/LocalRoute.h"
#include "rtc/linphone/RegistrationWatch.h"

#include <QHostAddress>

#include <optional>

namespace {

// The host of a "host[:port]" server text, brackets of an IPv6 literal kept off.
QString serverHost(const QString& server)
{
    QString host = server.trimmed();
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        return close > 0 ? host.mid(1, close - 1) : host;
    }
    return host.count(QLatin1Char(':')) == 1 ? host.left(host.indexOf(QLatin1Char(':'))) : host;
}

// IPv6 for the engine only where the server is reached over it: a literal IPv6
// server, or a machine with no IPv4 default route but an IPv6 one. Everywhere
// else the engine speaks IPv4 alone, so that an answer never offers an IPv6
// address to an IPv4 caller, and its STUN (IPv4 only) stays usable.
bool wantsIpv6(const QString& server)
{
    const QHostAddress literal(serverHost(server));
    if (!literal.isNull())
        return literal.protocol() == QAbstractSocket::IPv6Protocol;
    return LocalRoute::now().isEmpty() && !LocalRoute::nowV6().isEmpty();
}

}  // namespace

AccountProvisioning::AccountProvisioning(EngineRunner& engine, EventQueue& events)
    : m_engine(engine), m_events(events), m_watch(std::make_unique<RegistrationWatch>())
{
    m_watch->onLapsed = [this] { report(rtc::RegistrationState::NotRegistered); };
}

void AccountProvisioning::report(rtc::RegistrationState state)
{
    if (m_reported == state)
        return;
    m_reported = state;
    rtc::Event e;
    e.type = rtc::EventType::RegistrationStateChange;
    e.registrationState = state;
    m_events.queue(std::move(e));
}

AccountProvisioning::~AccountProvisioning() = default;

rtc::Result AccountProvisioning::CreateProfile(const QString& profileXml, std::shared_ptr<rtc::IRTCProfile>& profile)
{
    if (!m_engine.core())
        return rtc::result::NotInitialized;
    std::optional<ProfileXml> parsed = ProfileXml::parse(profileXml);
    if (!parsed)
        return rtc::result::InvalidProfile;
    profile = std::make_shared<EngineProfile>(std::move(*parsed));
    return rtc::result::Ok;
}

rtc::Result AccountProvisioning::EnableProfile(const std::shared_ptr<rtc::IRTCProfile>& profile, int)
{
    auto* engineProfile = dynamic_cast<EngineProfile*>(profile.get());
    const std::shared_ptr<linphone::Core>& core = m_engine.core();
    if (!core || !engineProfile)
        return rtc::result::InvalidArg;
    const ProfileXml& p = engineProfile->data;
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();

    const std::shared_ptr<linphone::Address> identity = factory->createAddress(p.userUri.toStdString());
    const QString proxyHost = p.proxy.isEmpty() ? p.registrar : p.proxy;
    const std::shared_ptr<linphone::Address> server =
        factory->createAddress(("sip:" + p.registrar + ";transport=udp").toStdString());
    const std::shared_ptr<linphone::Address> route =
        factory->createAddress(("sip:" + proxyHost + ";transport=udp;lr").toStdString());
    if (!identity || !server || !route)
        return rtc::result::InvalidProfile;

    // One account at a time: a new login replaces the last one, its registration
    // and its credentials. Kept beside it, the old password would still be offered
    // first, and the old account would go on registering (and failing).
    for (const std::shared_ptr<linphone::Account>& old : m_accounts)
        core->removeAccount(old);
    m_accounts.clear();
    m_reported.reset();
    core->clearAllAuthInfo();

    // Digest credentials for any realm of this user; in memory only.
    core->addAuthInfo(factory->createAuthInfo(p.account.toStdString(), "", p.password.toStdString(), "", "", ""));

    const std::shared_ptr<linphone::AccountParams> params = core->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    params->setRoutesAddresses({route});
    params->setExpires(p.expires);
    params->enableRegister(true);
    const std::shared_ptr<linphone::Account> account = core->createAccount(params);
    if (!account)
        return rtc::result::Fail;
    m_accounts.push_back(account);  // current before the engine can report on it
    if (core->addAccount(account) != 0) {
        m_accounts.pop_back();
        return rtc::result::Fail;
    }
    core->setDefaultAccount(account);
    const bool ipv6 = wantsIpv6(proxyHost);
    if (core->ipv6Enabled() != ipv6)
        core->enableIpv6(ipv6);
    m_engine.acceptRequestsFor(QString::fromStdString(identity->getUsername()),
                               QString::fromStdString(identity->getDomain()));
    m_engine.trustServer(p.registrar);
    if (!p.proxy.isEmpty() && p.proxy != p.registrar)
        m_engine.trustServer(p.proxy);
    m_engine.busyNow();
    return rtc::result::Ok;
}

void AccountProvisioning::onRegistration(const std::shared_ptr<linphone::Account>& account,
                                         linphone::RegistrationState state, linphone::Reason reason)
{
    // An account a later login replaced says goodbye as it goes: not ours to show.
    if (m_accounts.empty() || account != m_accounts.back())
        return;
    using RS = linphone::RegistrationState;
    std::optional<rtc::RegistrationState> mapped;
    m_engine.setRegistering(state == RS::Progress);
    switch (state) {
    case RS::None:
        mapped = rtc::RegistrationState::NotRegistered;
        break;
    case RS::Progress:
        mapped = rtc::RegistrationState::Registering;
        break;
    case RS::Ok:
        mapped = rtc::RegistrationState::Registered;
        break;
    case RS::Cleared:
        mapped = rtc::RegistrationState::LoggedOff;
        break;
    case RS::Failed:
        mapped = reason == linphone::Reason::Forbidden || reason == linphone::Reason::Unauthorized
                   ? rtc::RegistrationState::Rejected
                   : rtc::RegistrationState::NotRegistered;
        break;
    default:
        break;  // refreshing: still registered
    }
    if (!mapped)
        return;
    // A granted binding is renewed by the engine; until its answer comes (a
    // renewal in progress included), the watch tells when the binding has
    // lapsed. A renewal that failed (timed out, refused by the network) while
    // the binding still runs says nothing yet: the binding is good until the
    // watch says it lapsed, or the engine's next try renews it.
    if (*mapped == rtc::RegistrationState::Registered) {
        // The contact the registrar was given (behind a router: the address it saw).
        if (const std::shared_ptr<const linphone::Address> contact = account->getContactAddress())
            m_engine.addOwnHost(QString::fromStdString(contact->getDomain()));
        m_watch->granted(RegistrationWatch::grantedSeconds(QString::fromStdString(account->getCustomHeader("Contact")),
                                                           QString::fromStdString(account->getCustomHeader("Expires")),
                                                           account->getParams()->getExpires()));
        m_engine.registrationRenewed();
    } else if (*mapped == rtc::RegistrationState::NotRegistered && state == RS::Failed && m_watch->watching()
               && m_reported == rtc::RegistrationState::Registered) {
        return;
    } else if (*mapped != rtc::RegistrationState::Registering) {
        m_watch->stop();
    }
    report(*mapped);
}
