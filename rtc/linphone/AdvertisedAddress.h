#pragma once

#include <QString>

#include <memory>
#include <string>

namespace linphone {
class Config;
}

// While alive, the engine writes `address` into the media descriptions it makes
// (the "c=" and "o=" lines) instead of the local address. liblinphone 5.1 has no
// other way to offer a chosen address without ICE: it takes the media address
// from the "rtp"/"bind_address" setting as each description is made, and the same
// setting binds the RTP socket only as the call's stream is created (when the
// INVITE arrives or is sent). So this is held only around the engine call that
// makes the answer for a call whose stream exists (accepting it), never while a
// new call may come in. Not covered: the answer to a re-INVITE from the far end
// (a hold, a resume) is made as the re-INVITE arrives, before any callback, and
// carries the local address again. A configured bind address
// (media kept on one address) is left alone: then this does nothing. The old
// value comes back when it goes. GUI thread, inside or around the engine's run.
class AdvertisedAddress {
public:
    AdvertisedAddress(std::shared_ptr<linphone::Config> config, const QString& address);
    ~AdvertisedAddress();
    AdvertisedAddress(const AdvertisedAddress&) = delete;
    AdvertisedAddress& operator=(const AdvertisedAddress&) = delete;

    bool active() const { return m_active; }

private:
    std::shared_ptr<linphone::Config> m_config;
    bool m_active = false;
};
