#pragma once

#include "IRTCClient.h"

// Stands in for the calling engine on a build without one: it refuses to start,
// so the phone stays "Not logged in..." and refuses calls.
class OfflineClient final : public rtc::IRTCClient {
public:
    rtc::Result Initialize() override { return rtc::result::NotAvailable; }
    rtc::Result put_EventFilter(int) override { return rtc::result::NotAvailable; }
    rtc::Result put_ListenForIncomingSessions(rtc::ListenMode) override { return rtc::result::NotAvailable; }
    rtc::Result SetPreferredMediaTypes(int, bool) override { return rtc::result::NotAvailable; }
    rtc::IRTCClientProvisioning* provisioning() override { return nullptr; }
    rtc::Result CreateSession(rtc::SessionType, const QString&, const std::shared_ptr<rtc::IRTCProfile>&, int,
                              std::shared_ptr<rtc::IRTCSession>&) override
    {
        return rtc::result::NotAvailable;
    }
    rtc::Result PlayRing(rtc::RingType, bool) override { return rtc::result::NotAvailable; }
    rtc::Result SendDTMF(rtc::DtmfTone) override { return rtc::result::NotAvailable; }
    rtc::Result InvokeTuningWizard(quintptr) override { return rtc::result::NotAvailable; }
    void setEventHandler(rtc::EventHandler) override {}
};
