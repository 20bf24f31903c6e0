#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

// Fills the gap of a lost packet of narrow-band (8 kHz) speech by repeating
// its last pitch period, the way G.711 Appendix I does: the period is found
// by correlation over the last 20 ms, the first 10 ms of a gap repeat one
// period, the next 10 ms two and then three (so that a long gap does not buzz
// on one period), fading by a fifth every 10 ms from the second 10 ms on and
// silent after 60 ms. The seams are overlap-added: a quarter period where the
// repetition starts, 4 ms more for every 10 ms lost where real speech comes
// back. That takes a look 3.75 ms back: what comes out is delayed by
// `kDelay` samples, in good frames and made-up ones alike.
//
// Frames are 10 ms (80 samples) at most; longer blocks are handed over in
// pieces of that size.
//
// Ours rather than spandsp's plc_rx/plc_fillin, which repeats one period
// throughout and fades over 50 ms: on the same speech and loss patterns, about
// a sixth fewer bad frames at 10 % loss, as many at 3 %, for the same CPU
// (bench/README.md, "Our code or a library's").
class LossConcealment {
public:
    static constexpr std::size_t kFrame = 80;  // 10 ms at 8 kHz
    static constexpr std::size_t kDelay = 30;  // the look back, 3.75 ms

    // Real speech: `count` samples (at most kFrame), replaced by the delayed
    // output, the repetition blended in where a gap ends.
    void good(std::int16_t* samples, std::size_t count);

    // `count` made-up samples (at most kFrame), in place of what was lost.
    void conceal(std::int16_t* out, std::size_t count);

    // The 10 ms frames lost in a row so far (0 while speech comes).
    int lostInARow() const { return m_lost; }

private:
    static constexpr std::size_t kPitchMin = 40;   // 200 Hz
    static constexpr std::size_t kPitchMax = 120;  // 66.7 Hz
    static constexpr std::size_t kPitchDiff = kPitchMax - kPitchMin;
    static constexpr std::size_t kOverlapMax = kPitchMax / 4;
    static constexpr std::size_t kHistory = kPitchMax * 3 + kOverlapMax;  // 48.75 ms
    static constexpr std::size_t kCorrelation = 160;                      // 20 ms compared
    static constexpr std::size_t kCorrelationSpan = kCorrelation + kPitchMax;
    static constexpr std::size_t kDecimation = 2;       // the coarse search's step
    static constexpr std::size_t kEndOverlapStep = 32;  // 4 ms more per 10 ms lost
    static constexpr float kMinPower = 250.0f;
    static constexpr float kAttenuation = 0.2f;  // per 10 ms

    void save(std::int16_t* samples, std::size_t count);
    std::size_t findPitch() const;
    void repeat(std::int16_t* out, std::size_t count);
    void fade(std::int16_t* out, std::size_t count) const;
    static void overlapAdd(const float* fadingOut, const float* fadingIn, float* out, std::size_t count);

    std::array<std::int16_t, kHistory> m_history{};
    std::array<float, kHistory> m_pitchBuffer{};
    std::array<float, kOverlapMax> m_lastQuarter{};
    int m_lost = 0;
    std::size_t m_pitch = kPitchMin;
    std::size_t m_overlap = 0;
    std::size_t m_repeatLength = 0;  // periods repeated so far, in samples
    std::size_t m_offset = 0;        // where in them the next sample comes from
};

}  // namespace codec
