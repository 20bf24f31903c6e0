#include "rtc/linphone/OwnSound.h"

OwnSound::OwnSound(const QString& resource, const char* role)
    : m_output(role), m_sound(resource.isEmpty() ? std::nullopt : PcmSound::fromFile(resource))
{
}

void OwnSound::play(ISoundOutput::Repeat repeat)
{
    if (m_sound)
        m_output.play(*m_sound, repeat);
}
