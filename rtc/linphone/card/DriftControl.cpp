#include "rtc/linphone/card/DriftControl.h"

#include <algorithm>
#include <cstdlib>

namespace card {

std::size_t DriftControl::keep(std::size_t queued, std::size_t incoming, bool quiet)
{
    if (queued <= m_settings.target + m_settings.slack) {
        m_tooLongFor = 0;
        return incoming;
    }
    m_tooLongFor += incoming;
    // Past the limit at once; otherwise in quiet frames once it stayed too long.
    if (queued <= m_settings.limit && !(quiet && m_tooLongFor >= m_settings.patience))
        return incoming;
    // Only what lies beyond the target: the queue must still hold the target
    // when the next frame comes, or the speaker runs dry before it.
    const std::size_t over = queued - m_settings.target;
    const std::size_t left = std::min(incoming, over);
    m_leftOut += left;
    if (left == over)
        m_tooLongFor = 0;
    return incoming - left;
}

bool DriftControl::quiet(const std::int16_t* samples, std::size_t count, int floor)
{
    if (count == 0)
        return true;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(samples[i])));
    return sum < static_cast<std::uint64_t>(floor) * count;
}

}  // namespace card
