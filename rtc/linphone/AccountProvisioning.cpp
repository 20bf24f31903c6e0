#include "rtc/linphone/AccountProvisioning.h"

#include "rtc/linphone/EngineProfile.h"
#include "rtc/linphone/EngineRunner.h"
#include "rtc/linphone/EventQueue.h"
#include "rtc/linphone/LocalRoute.h"
#include "rtc/linphone/ReconnectPace.h"
#include "rtc/linphone/RegistrationWatch.h"
#include "rtc/linphone/TlsProbe.h"

#include "rtc/linphone/EngineLog.h"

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

// The transport parameter of the server's and the route's addresses.
const char* transportParam(EngineOptions::Transport transport)
{
    switch (transport) {
    case EngineOptions::Transport::Tcp:
        return "tcp";
    case EngineOptions::Transport::Tls:
        return "tls";
    case EngineOptions::Transport::Udp:
        break;
    }
    return "udp";
}

// The port of a "host[:port]" server text; the transport's own when none is named.
quint16 serverPort(const QString& server, EngineOptions::Transport transport)
{
    const QString text = server.trimmed();
    QString tail;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0 && text.mid(close + 1).startsWith(QLatin1Char(':')))
            tail = text.mid(close + 2);
    } else if (text.count(QLatin1Char(':')) == 1) {
        tail = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    }
    bool ok = false;
    const int port = tail.toInt(&ok);
    if (ok && port > 0 && port < 65536)
        return static_cast<quint16>(port);
    return transport == EngineOptions::Transport::Tls ? 5061 : 5060;
}

}  // namespace

AccountProvisioning::AccountProvisioning(EngineRunner& engine, EventQueue& events)
    : m_engine(engine), m_events(events), m_watch(std::make_unique<RegistrationWatch>()),
      m_reconnect(std::make_unique<ReconnectPace>())
{
    if (engine.options().transport == EngineOptions::Transport::Tls)
        m_probe = std::make_unique<TlsProbe>(
            tlsprobe::authoritiesPem(engine.options().systemCaFile, engine.options().caFile));
    m_watch->onLapsed = [this] { report(rtc::RegistrationState::NotRegistered); };
    m_reconnect->onAttempt = [this] {
        if (m_accounts.empty())
            return;
        m_accounts.back()->refreshRegister();
        m_engine.busyNow();
    };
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
    // Over TLS the engine checks the server's certificate against the name
    // written here, and sends the REGISTER (and its credentials) only when it
    // holds; with no port named, the transport's own (5060, or 5061 for TLS).
    const QString transport = QLatin1String(transportParam(m_engine.options().transport));
    const std::shared_ptr<linphone::Address> server =
        factory->createAddress(("sip:" + p.registrar + ";transport=" + transport).toStdString());
    const std::shared_ptr<linphone::Address> route =
        factory->createAddress(("sip:" + proxyHost + ";transport=" + transport + ";lr").toStdString());
    if (!identity || !server || !route)
        return rtc::result::InvalidProfile;

    // One account at a time: a new login replaces the last one, its registration
    // and its credentials. Kept beside it, the old password would still be offered
    // first, and the old account would go on registering (and failing).
    for (const std::shared_ptr<linphone::Account>& old : m_accounts)
        core->removeAccount(old);
    m_accounts.clear();
    m_reported.reset();
    m_problemTold = false;
    m_wasRegistered = false;
    m_reconnect->reset();
    ++m_generation;
    m_registrar = p.registrar;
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
    const bool connected = m_engine.options().transport != EngineOptions::Transport::Udp;
    if (state == RS::Ok) {
        m_wasRegistered = true;
        m_reconnect->reset();
    } else if (connected && m_wasRegistered && state == RS::Failed
               && *mapped == rtc::RegistrationState::NotRegistered) {
        m_reconnect->failed();
    }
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
               && m_reported == rtc::RegistrationState::Registered && !connected) {
        // Over TCP and TLS no such grace: a renewal fails there only with the
        // connection, and without it no call reaches the phone.
        return;
    } else if (*mapped != rtc::RegistrationState::Registering) {
        m_watch->stop();
    }
    if (*mapped == rtc::RegistrationState::Registered) {
        m_problemTold = false;      // a later failure is news again
        m_unreachableQuiet = true;  // but not a server out of reach: it was there
    }
    if (*mapped == rtc::RegistrationState::NotRegistered && state == RS::Failed
        && m_engine.options().transport == EngineOptions::Transport::Tls && !m_problemTold) {
        // The engine says only that it failed; why (the certificate, the name,
        // no connection) is asked of the server once, and told with the state.
        explainFailure();
        return;
    }
    report(*mapped);
}

void AccountProvisioning::explainFailure()
{
    if (!m_probe || m_probe->running())
        return;
    m_problemTold = true;
    const QString server = m_registrar;
    const quint64 generation = m_generation;
    QString host = server.trimmed();
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    else if (host.count(QLatin1Char(':')) == 1)
        host.truncate(host.indexOf(QLatin1Char(':')));
    m_probe->probe(host, serverPort(server, EngineOptions::Transport::Tls),
                   [this, server, generation](TlsProbe::Finding finding, const QString& reason) {
                       if (generation != m_generation || m_reported == rtc::RegistrationState::Registered)
                           return;  // another login since, or registered meanwhile
                       if (finding == TlsProbe::Finding::Unreachable && m_unreachableQuiet) {
                           // The status line says it; a server restarting or a
                           // network dropping is not worth a box every time.
                           report(rtc::RegistrationState::NotRegistered);
                           return;
                       }
                       if (finding == TlsProbe::Finding::Unreachable)
                           m_unreachableQuiet = true;
                       const QString sentence =
                           reason.isEmpty()
                               // The server passed the check: the failure was elsewhere.
                               ? QStringLiteral("Could not register with %1 over TLS.").arg(server)
                               : QStringLiteral("Could not register with %1 over TLS: %2. Nothing was sent to it.")
                                     .arg(server, reason);
                       qCWarning(lcEngine).noquote() << sentence;
                       m_reported = rtc::RegistrationState::NotRegistered;
                       rtc::Event e;
                       e.type = rtc::EventType::RegistrationStateChange;
                       e.registrationState = rtc::RegistrationState::NotRegistered;
                       e.registrationProblem = sentence;
                       m_events.queue(std::move(e));
                   });
}
