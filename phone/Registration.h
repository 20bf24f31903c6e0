#pragma once

#include "phone/PhoneServices.h"
#include "phone/PhoneState.h"
#include "common/IUserNotifier.h"
#include "rtc/IRTCClient.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class StatusLine;

namespace rtc {
class IRTCClientProvisioning;
class IRTCProfile;
}  // namespace rtc

// Login and registration: the login dialog's account read back, the engine
// client made and set up, the account's profile built and enabled, and the
// registration's changes kept as a RegState. Owns the engine client, which the
// calls use too. GUI thread.
class Registration : public QObject {
    Q_OBJECT
public:
    Registration(PhoneServices& services, StatusLine& status, QObject* parent = nullptr);
    ~Registration() override;

    void reset();  // start-up: not registered, no account
    // Shows the login dialog and reads the account back. False when the user left with EXIT.
    bool GetAccount();
    void InitClient();
    void RegisterProfile();
    // The account as the engine will see it: an empty password is the account number.
    void defaultPassword();
    void EraseProfile();
    // Where everything the engine reports goes, once the client is made.
    void setEventHandler(rtc::EventHandler handler) { m_eventHandler = std::move(handler); }
    void OnRegistrationStateChange(const rtc::Event& event);
    // The client goes, after the calls it holds.
    void releaseClient();

    RegState state() const { return m_state; }
    bool registered() const { return m_state == RegState::Registered; }
    rtc::IRTCClient* client() const { return m_client.get(); }
    const std::shared_ptr<rtc::IRTCProfile>& profile() const { return m_profile; }
    const QString& serverHost() const { return m_strSIPIP; }
    const QString& profileText() const { return m_strXMLProfile; }
    // The saved "Save" flag.
    QString saveFlag() const;

signals:
    void numberBoxFocusWanted();
    void message(const QString& text, const QString& caption, NoticeIcon icon);

private:
    PhoneServices& m_services;
    StatusLine& m_status;
    rtc::EventHandler m_eventHandler;

    QString m_strAccount;
    QString m_strPassword;
    QString m_strSip;
    QString m_strSIPIP;
    QString m_strXMLProfile;
    RegState m_state = RegState::NotRegistered;
    // The last state the engine reported for the account in use; a report of the
    // same state again (a renewal) changes nothing. None until the first report.
    std::optional<RegState> m_reported;

    std::shared_ptr<rtc::IRTCProfile> m_profile;
    rtc::IRTCClientProvisioning* m_provisioning = nullptr;  // part of m_client
    std::unique_ptr<rtc::IRTCClient> m_client;
};
