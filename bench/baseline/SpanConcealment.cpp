/*
 * Wraps m_state: good passes received frames to it and zeroes m_lost, while conceal fills a lost
 * frame from it and counts it; both cap count at kFrame.
 */
#include "bench/baseline/SpanConcealment.h"

#include <algorithm>

namespace baseline {

SpanConcealment::SpanConcealment()
{
    plc_init(&m_state);
}

void SpanConcealment::good(std::int16_t* samples, std::size_t count)
{
    count = std::min(count, kFrame);
    plc_rx(&m_state, samples, static_cast<int>(count));
    m_lost = 0;
}

void SpanConcealment::conceal(std::int16_t* out, std::size_t count)
{
    count = std::min(count, kFrame);
    plc_fillin(&m_state, out, static_cast<int>(count));
    ++m_lost;
}

}  // namespace baseline
