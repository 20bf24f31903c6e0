#pragma once

#include "rtc/IRTCClientProvisioning.h"

#include <linphone++/linphone.hh>

#include <memory>
#include <optional>
#include <vector>

class EngineRunner;
class EventQueue;
class ReconnectPace;
class RegistrationWatch;
class TlsProbe;

// The user's account on the engine: reads the profile the phone writes, makes
// the account with its credentials (in memory only), trusts its servers on the
// SIP socket, and turns the account's registration into the phone's events.
// One account at a time. GUI thread.
class AccountProvisioning final : public rtc::IRTCClientProvisioning {
public:
    AccountProvisioning(EngineRunner& engine, EventQueue& events);
    ~AccountProvisioning() override;

    rtc::Result CreateProfile(const QString& profileXml, std::shared_ptr<rtc::IRTCProfile>& profile) override;
    rtc::Result EnableProfile(const std::shared_ptr<rtc::IRTCProfile>& profile, int registerFlags) override;

    void onRegistration(const std::shared_ptr<linphone::Account>& account, linphone::RegistrationState state,
                        linphone::Reason reason);

private:
    // Hands the phone a registration event when the state differs from the last
    // one handed over: the engine reports every renewal that succeeds again, the
    // phone only wants changes.
    void report(rtc::RegistrationState state);
    // Over TLS: finds out why the registration failed (TlsProbe) and reports
    // "Not Registered" with the reason, once until the account registers (a
    // server not reached: see m_unreachableQuiet).
    void explainFailure();

    EngineRunner& m_engine;
    EventQueue& m_events;
    std::vector<std::shared_ptr<linphone::Account>> m_accounts;
    // A granted binding is renewed by the engine; until the renewal's answer comes,
    // this tells when calls can no longer reach the phone.
    std::unique_ptr<RegistrationWatch> m_watch;
    std::optional<rtc::RegistrationState> m_reported;  // none for a new account
    std::unique_ptr<TlsProbe> m_probe;                 // over TLS only
    // Over TCP and TLS: a registered connection that was lost is made anew soon.
    std::unique_ptr<ReconnectPace> m_reconnect;
    bool m_wasRegistered = false;  // this login's account has registered
    QString m_registrar;           // host[:port] of the account's registrar
    bool m_problemTold = false;    // why the registration fails was told (TLS)
    // Over TLS, a server that refused the connection or could not be reached
    // is told once in this run, and not at all once the phone has registered
    // (a server restarting, the network dropping): the status line says it.
    // A certificate refused is told each time it comes anew.
    bool m_unreachableQuiet = false;
    quint64 m_generation = 0;  // one more for every login
};
