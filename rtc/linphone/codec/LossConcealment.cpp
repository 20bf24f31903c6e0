/*
 * Hides lost frames of 16-bit speech by looping the last pitch period of what was heard. good()
 * takes each received frame and conceal() makes each missing one, at most kFrame samples per call.
 * Both pass their frame through save(), so output is the history delayed by kDelay samples, and
 * recent samples can still be reshaped before they are heard. The first lost frame finds the
 * pitch, the next two lengthen the loop by a period each, later ones fade, and from the seventh on
 * silence is put out.
 */
#include "rtc/linphone/codec/LossConcealment.h"

#include <algorithm>
#include <cmath>

namespace codec {

namespace {

std::int16_t clamped(float v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

// Linear crossfade: with count 4 the outgoing weights are 0.75, 0.5, 0.25, 0 and the incoming
// 0.25, 0.5, 0.75, 1, so the last sample is fadingIn's alone.
void LossConcealment::overlapAdd(const float* fadingOut, const float* fadingIn, float* out, std::size_t count)
{
    const float step = 1.0f / static_cast<float>(count);
    float outWeight = 1.0f - step;
    float inWeight = step;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = std::clamp(outWeight * fadingOut[i] + inWeight * fadingIn[i], -32768.0f, 32767.0f);
        outWeight -= step;
        inWeight += step;
    }
}

// Compares the last kCorrelation samples with windows of the same length further back, scoring
// each by correlation over the square root of the window's energy, floored by kMinPower so that
// silence never divides by zero. A larger shift is a shorter lag, so the period returned is
// kPitchMax - bestShift.
std::size_t LossConcealment::findPitch() const
{
    const float* const end = m_pitchBuffer.data() + kHistory;
    const float* const recent = end - kCorrelation;
    const float* const earlier = end - kCorrelationSpan;
    const auto normalised = [](float correlation, float energy) {
        return correlation / std::sqrt(std::max(energy, kMinPower));
    };

    // Coarse: every other sample, every other lag.
    const float* candidate = earlier;
    float energy = 0.0f;
    float correlation = 0.0f;
    for (std::size_t i = 0; i < kCorrelation; i += kDecimation) {
        energy += candidate[i] * candidate[i];
        correlation += candidate[i] * recent[i];
    }
    float best = normalised(correlation, energy);
    std::size_t bestShift = 0;
    for (std::size_t shift = kDecimation; shift <= kPitchDiff; shift += kDecimation) {
        // The energy slides with the window: the sample leaving is taken off and the one entering
        // added, so only the correlation is summed anew.
        energy -= candidate[0] * candidate[0];
        energy += candidate[kCorrelation] * candidate[kCorrelation];
        candidate += kDecimation;
        correlation = 0.0f;
        for (std::size_t i = 0; i < kCorrelation; i += kDecimation)
            correlation += candidate[i] * recent[i];
        const float c = normalised(correlation, energy);
        // With >= a tie goes to the later shift, the shorter period; the fine pass below keeps the
        // first one with >.
        if (c >= best) {
            best = c;
            bestShift = shift;
        }
    }

    // Fine: every sample, around the coarse match.
    const std::size_t first = bestShift >= kDecimation - 1 ? bestShift - (kDecimation - 1) : 0;
    const std::size_t last = std::min(bestShift + (kDecimation - 1), kPitchDiff);
    candidate = earlier + first;
    energy = 0.0f;
    correlation = 0.0f;
    for (std::size_t i = 0; i < kCorrelation; ++i) {
        energy += candidate[i] * candidate[i];
        correlation += candidate[i] * recent[i];
    }
    best = normalised(correlation, energy);
    bestShift = first;
    for (std::size_t shift = first + 1; shift <= last; ++shift) {
        energy -= candidate[0] * candidate[0];
        energy += candidate[kCorrelation] * candidate[kCorrelation];
        ++candidate;
        correlation = 0.0f;
        for (std::size_t i = 0; i < kCorrelation; ++i)
            correlation += candidate[i] * recent[i];
        const float c = normalised(correlation, energy);
        if (c > best) {
            best = c;
            bestShift = shift;
        }
    }
    return kPitchMax - bestShift;
}

// Loops over the last m_repeatLength samples of the pitch buffer; m_offset carries over between
// calls, so the next frame goes on where this one stopped.
void LossConcealment::repeat(std::int16_t* out, std::size_t count)
{
    const float* const start = m_pitchBuffer.data() + kHistory - m_repeatLength;
    while (count > 0) {
        const std::size_t n = std::min(m_repeatLength - m_offset, count);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = clamped(start[m_offset + i]);
        m_offset += n;
        if (m_offset == m_repeatLength)
            m_offset = 0;
        out += n;
        count -= n;
    }
}

void LossConcealment::fade(std::int16_t* out, std::size_t count) const
{
    // Gain starts where the previous lost frame's ended and falls by kAttenuation over a full
    // frame, never below zero: with m_lost 3 it goes from 1 - 2*kAttenuation toward 1 -
    // 3*kAttenuation.
    float gain = 1.0f - static_cast<float>(m_lost - 1) * kAttenuation;
    const float step = kAttenuation / static_cast<float>(kFrame);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = clamped(static_cast<float>(out[i]) * std::max(gain, 0.0f));
        gain -= step;
    }
}

void LossConcealment::save(std::int16_t* samples, std::size_t count)
{
    // History shifts left by count and takes the new samples at its end; the samples handed back
    // are those count + kDelay from the end, which delays the output by kDelay.
    std::copy(m_history.begin() + static_cast<std::ptrdiff_t>(count), m_history.end(), m_history.begin());
    std::copy_n(samples, count, m_history.end() - static_cast<std::ptrdiff_t>(count));
    std::copy_n(m_history.end() - static_cast<std::ptrdiff_t>(count + kDelay), count, samples);
}

void LossConcealment::conceal(std::int16_t* out, std::size_t count)
{
    count = std::min(count, kFrame);
    float* const end = m_pitchBuffer.data() + kHistory;
    if (m_lost == 0) {
        // The gap starts: repeat the last period, its end blended into the
        // quarter period before its start so that the repetition has no seam.
        std::copy(m_history.begin(), m_history.end(), m_pitchBuffer.begin());
        m_pitch = findPitch();
        m_overlap = m_pitch / 4;
        // The last quarter period is copied out because the blend below writes over that very
        // place.
        std::copy_n(end - m_overlap, m_overlap, m_lastQuarter.begin());
        m_offset = 0;
        m_repeatLength = m_pitch;
        overlapAdd(m_lastQuarter.data(), end - m_repeatLength - m_overlap, end - m_overlap, m_overlap);
        // The delayed output still to come ends in that blend.
        for (std::size_t i = 0; i < m_overlap; ++i)
            m_history[kHistory - m_overlap + i] = clamped((end - m_overlap)[i]);
        // The first made frame plays at full level; fading starts with the second.
        repeat(out, count);
    } else if (m_lost == 1 || m_lost == 2) {
        // One period more each time, the seam overlap-added.
        std::array<std::int16_t, kOverlapMax> tail{};
        // tail is where the old loop would have gone on; the offset is restored and reduced by
        // whole periods, which keeps its phase in the lengthened loop.
        const std::size_t offset = m_offset;
        repeat(tail.data(), m_overlap);
        m_offset = offset;
        while (m_offset > m_pitch)
            m_offset -= m_pitch;
        m_repeatLength += m_pitch;
        overlapAdd(m_lastQuarter.data(), end - m_repeatLength - m_overlap, end - m_overlap, m_overlap);
        repeat(out, count);
        const std::size_t blend = std::min(m_overlap, count);
        std::array<float, kOverlapMax> from{};
        std::array<float, kOverlapMax> to{};
        std::array<float, kOverlapMax> mixed{};
        for (std::size_t i = 0; i < blend; ++i) {
            from[i] = tail[i];
            to[i] = out[i];
        }
        overlapAdd(from.data(), to.data(), mixed.data(), blend);
        for (std::size_t i = 0; i < blend; ++i)
            out[i] = clamped(mixed[i]);
        fade(out, count);
    } else if (m_lost > 5) {
        std::fill_n(out, count, std::int16_t{0});
    } else {
        repeat(out, count);
        fade(out, count);
    }
    ++m_lost;
    save(out, count);
}

void LossConcealment::good(std::int16_t* samples, std::size_t count)
{
    count = std::min(count, kFrame);
    if (m_lost > 0) {
        // Speech is back: fade from the repetition (as loud as it had become)
        // into it, longer the longer the gap was.
        const std::size_t length =
            std::min({m_overlap + static_cast<std::size_t>(m_lost - 1) * kEndOverlapStep, kFrame, count});
        std::array<std::int16_t, kFrame> made{};
        repeat(made.data(), length);
        // The max keeps a count of zero from dividing by zero.
        const float step = 1.0f / static_cast<float>(std::max<std::size_t>(length, 1));
        const float gain = std::max(1.0f - static_cast<float>(m_lost - 1) * kAttenuation, 0.0f);
        float madeWeight = (1.0f - step) * gain;
        float realWeight = step;
        for (std::size_t i = 0; i < length; ++i) {
            samples[i] =
                clamped(madeWeight * static_cast<float>(made[i]) + realWeight * static_cast<float>(samples[i]));
            madeWeight -= step * gain;
            realWeight += step;
        }
        m_lost = 0;
    }
    save(samples, count);
}

}  // namespace codec
