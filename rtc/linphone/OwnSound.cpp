/*
 * Registers the sound under its own name and decodes it once, here.
 */
#include "rtc/linphone/OwnSound.h"

OwnSound::OwnSound(const QString& resource, const char* role) : m_resource(resource)
{
    m_player.add(m_resource, m_resource, role);
    m_player.prepare(m_resource);
}
