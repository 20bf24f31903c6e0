/*
 * Relays three liblinphone callbacks to optional std::function members, dropping the core and
 * message arguments; each callback does nothing while its member is unset.
 */
#include "rtc/linphone/EngineListener.h"

void EngineListener::onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                                       const std::shared_ptr<linphone::Account>& account,
                                                       linphone::RegistrationState state, const std::string&)
{
    // A null account is passed on with Reason::None rather than read for its error.
    if (onRegistration)
        onRegistration(account, state, account ? account->getError() : linphone::Reason::None);
}

void EngineListener::onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                                        const std::shared_ptr<linphone::Call>& call, linphone::Call::State state,
                                        const std::string&)
{
    if (onCallState)
        onCallState(call, state);
}

void EngineListener::onCallEncryptionChanged(const std::shared_ptr<linphone::Core>&,
                                             const std::shared_ptr<linphone::Call>& call, bool on, const std::string&)
{
    // The authentication token is not passed on, only whether encryption is on.
    if (onCallEncryption)
        onCallEncryption(call, on);
}
