#pragma once

#include <linphone++/linphone.hh>

#include <functional>

// Receives liblinphone's callbacks (inside iterate()) and passes on the two the
// adapter follows: an account's registration, a call's state and whether its
// media is encrypted.
class EngineListener final : public linphone::CoreListener {
public:
    std::function<void(const std::shared_ptr<linphone::Account>&, linphone::RegistrationState, linphone::Reason)>
        onRegistration;
    std::function<void(const std::shared_ptr<linphone::Call>&, linphone::Call::State)> onCallState;
    std::function<void(const std::shared_ptr<linphone::Call>&, bool encrypted)> onCallEncryption;

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>& core,
                                           const std::shared_ptr<linphone::Account>& account,
                                           linphone::RegistrationState state, const std::string& message) override;
    void onCallStateChanged(const std::shared_ptr<linphone::Core>& core, const std::shared_ptr<linphone::Call>& call,
                            linphone::Call::State state, const std::string& message) override;
    void onCallEncryptionChanged(const std::shared_ptr<linphone::Core>& core,
                                 const std::shared_ptr<linphone::Call>& call, bool on,
                                 const std::string& authenticationToken) override;
};
