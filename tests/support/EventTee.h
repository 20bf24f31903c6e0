/*
 * Wraps a LinphoneClient behind the rtc::IRTCClient interface. Every call goes straight to the
 * owned engine and returns its result unchanged. setEventHandler puts a recorder in front of the
 * phone's handler, so each event the engine hands over is appended to events first. Recording
 * starts only once setEventHandler is called.
 */
#pragma once

#include "rtc/IRTCClient.h"
#include "rtc/linphone/LinphoneClient.h"

#include <memory>
#include <vector>

namespace fake {

// The engine as the phone gets it, with every event it hands over kept for the
// test on the way.
class EventTee final : public rtc::IRTCClient {
public:
    explicit EventTee(std::unique_ptr<LinphoneClient> engine) : m_engine(std::move(engine)) {}
    rtc::Result Initialize() override { return m_engine->Initialize(); }
    rtc::Result put_EventFilter(int filter) override { return m_engine->put_EventFilter(filter); }
    rtc::Result put_ListenForIncomingSessions(rtc::ListenMode mode) override
    {
        return m_engine->put_ListenForIncomingSessions(mode);
    }
    rtc::Result SetPreferredMediaTypes(int mediaTypes, bool persistent) override
    {
        return m_engine->SetPreferredMediaTypes(mediaTypes, persistent);
    }
    rtc::IRTCClientProvisioning* provisioning() override { return m_engine->provisioning(); }
    rtc::Result CreateSession(rtc::SessionType type, const QString& localPhoneUri,
                              const std::shared_ptr<rtc::IRTCProfile>& profile, int flags,
                              std::shared_ptr<rtc::IRTCSession>& session) override
    {
        return m_engine->CreateSession(type, localPhoneUri, profile, flags, session);
    }
    rtc::Result PlayRing(rtc::RingType type, bool play) override { return m_engine->PlayRing(type, play); }
    rtc::Result SendDTMF(rtc::DtmfTone tone) override { return m_engine->SendDTMF(tone); }
    rtc::Result InvokeTuningWizard(quintptr parentWindow) override
    {
        return m_engine->InvokeTuningWizard(parentWindow);
    }
    void setEventHandler(rtc::EventHandler handler) override
    {
        // The lambda captures this. m_engine is declared after events, so the engine, and with it
        // the lambda, is destroyed before the vector.
        m_engine->setEventHandler([this, handler](const rtc::Event& e) {
            events.push_back(e);
            // Events are kept even when the phone passes an empty handler.
            if (handler)
                handler(e);
        });
    }

    // Non-owning; valid while the tee lives.
    LinphoneClient* engine() const { return m_engine.get(); }
    std::vector<rtc::Event> events;

private:
    std::unique_ptr<LinphoneClient> m_engine;
};

}  // namespace fake
