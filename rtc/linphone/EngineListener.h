#pragma once

#include <linphone++/linphone.hh>

#include <functional>

// Receives liblinphone's callbacks (inside iterate()) and passes on the two the
// adapter follows: an account's registration and a call's state.
class EngineListener final : public linphone::CoreListener {
public:
    std::function<void(const std::shared_ptr<linphone::Account>&, linphone::RegistrationState, linphone::Reason)>
        onRegistration;
    std::function<void(const std::shared_ptr<linphone::Call>&, linphone::Call::State)> onCallState;

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>& core,
                                           const std::shared_ptr<linphone::Account>& account,
                                           linphone::RegistrationState state, const std::string& message) override;
    void onCallStateChanged(const std::shared_ptr<linphone::Core>& core, const std::shared_ptr<linphone::Call>& call,
                            linphone::Call::State state, const std::string& message) override;
};
