#pragma once

#include <cstddef>
#include <cstdint>

// spandsp's headers take the fixed-width types as given.
#include <spandsp/telephony.h>
#include <spandsp/plc.h>

namespace baseline {

// Fills the gap of a lost packet of narrow-band (8 kHz) speech with spandsp's
// concealment (G.711 Appendix I's pitch repetition, faded out over 50 ms),
// behind the interface of codec::LossConcealment: the library's side of the
// benchmark's comparison. Nothing is delayed: good speech passes unchanged,
// and the repetition is blended into it where a gap ends.
class SpanConcealment {
public:
    static constexpr std::size_t kFrame = 80;  // 10 ms at 8 kHz
    static constexpr std::size_t kDelay = 0;

    SpanConcealment();

    // Real speech: `count` samples, left as they are but where a gap ends.
    void good(std::int16_t* samples, std::size_t count);
    // `count` made-up samples, in place of what was lost.
    void conceal(std::int16_t* out, std::size_t count);

    // The 10 ms frames lost in a row so far (0 while speech comes).
    int lostInARow() const { return m_lost; }

private:
    plc_state_t m_state{};  // plain data: nothing to release
    int m_lost = 0;
};

}  // namespace baseline
