#include "rtc/linphone/card/DriftControl.h"

#include <cstdlib>

namespace card {

std::size_t DriftControl::keep(std::size_t queued, std::size_t incoming, bool quiet)
{
    const std::size_t after = queued + incoming;
    if (after <= m_settings.target + m_settings.slack) {
        m_tooLongFor = 0;
        return incoming;
    }
    m_tooLongFor += incoming;
    const std::size_t room = queued < m_settings.target ? m_settings.target - queued : 0;
    // Past the limit at once; otherwise in quiet frames once it stayed too long.
    const bool cut = after > m_settings.limit || (quiet && m_tooLongFor >= m_settings.patience);
    const std::size_t kept = cut && room < incoming ? room : incoming;
    m_leftOut += incoming - kept;
    if (kept < incoming && queued + kept <= m_settings.target)
        m_tooLongFor = 0;
    return kept;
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
