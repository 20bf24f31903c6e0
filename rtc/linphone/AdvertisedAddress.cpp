/*
 * Writes the given address into the "rtp"/"bind_address" setting for this object's lifetime, and
 * clears the entry again when the object is destroyed.
 */
#include "rtc/linphone/AdvertisedAddress.h"

#include <linphone++/linphone.hh>

namespace {

const std::string kSection = "rtp";
const std::string kKey = "bind_address";

}  // namespace

AdvertisedAddress::AdvertisedAddress(std::shared_ptr<linphone::Config> config, const QString& address)
    : m_config(std::move(config))
{
    // A null config, an empty address or a value already set leaves m_active false, so the
    // destructor never removes an entry it did not write.
    if (!m_config || address.isEmpty() || !m_config->getString(kSection, kKey, std::string()).empty())
        return;
    m_config->setString(kSection, kKey, address.toStdString());
    m_active = true;
}

AdvertisedAddress::~AdvertisedAddress()
{
    if (m_active)
        m_config->cleanEntry(kSection, kKey);
}
