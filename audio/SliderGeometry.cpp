/*
 * Computes the volume sliders' geometry in twips: knob half-width, track ends and, per slider, the
 * level per twip from the mixer's range. KnobDrag records where the knob was grabbed and turns
 * each mouse move into a clamped new left edge. level then turns that edge into a mixer level.
 */
#include "audio/SliderGeometry.h"

#include "common/Twips.h"
#include "audio/clsVolume.h"

#include <cmath>

namespace {

// Round to the nearest whole number, a half to the even neighbour.
int roundEven(double v)
{
    // nearbyint follows the current rounding mode, which by default rounds halves to even; for
    // example 2.5 becomes 2 and 3.5 becomes 4.
    return static_cast<int>(std::nearbyint(v));
}

}  // namespace

SliderGeometry SliderGeometry::compute(int knobWidth, int knobHeight, int trackLeft, int trackWidth,
                                       const clsVolume& volume)
{
    SliderGeometry g;
    g.halfKnob = knobWidth / 2;
    g.trackLeft = trackLeft;
    g.trackRight = trackLeft + trackWidth;
    g.trackWidth = trackWidth;
    g.edge = QRect(QPoint(0, 0), QPoint(knobWidth / twips::PerPixel, knobHeight / twips::PerPixel));
    // With a zero-width track both scales stay 0, so every level is 0 and no division by zero
    // happens.
    if (trackWidth != 0) {
        // Levels per twip, for example a range of 0 to 177 over a 885-twip track gives 0.2, so
        // position 442 yields 88.4, rounded to 88.
        g.speakerScale = static_cast<float>(volume.MaxWaveVolume() - volume.MinWaveVolume()) / trackWidth;
        g.micScale = static_cast<float>(volume.MaxMicVolume() - volume.MinMicVolume()) / trackWidth;
    }
    return g;
}

int SliderGeometry::clampLeft(int newLeft) const
{
    // With trackLeft 0, trackRight 885 and halfKnob 50, the left edge stays between -50 and 835,
    // keeping the knob's centre on the track.
    if (newLeft < trackLeft - halfKnob)
        return trackLeft - halfKnob;
    if (newLeft > trackRight - halfKnob)
        return trackRight - halfKnob;
    return newLeft;
}

std::optional<qint32> SliderGeometry::level(int slider, int knobLeft) const
{
    const double pos = position(knobLeft);
    // The scale is applied to the position alone; the range's minimum is not added.
    if (slider == 0)
        return roundEven(pos * static_cast<double>(speakerScale));
    if (slider == 1)
        return roundEven(pos * static_cast<double>(micScale));
    return std::nullopt;
}

void KnobDrag::press(Qt::MouseButton button, double xTwips)
{
    // The offset of the grab point inside the knob, in twips; other buttons leave the previous
    // offset as it was.
    if (button == Qt::LeftButton)
        m_pressOffset = roundEven(xTwips);
}

std::optional<int> KnobDrag::move(const SliderGeometry& g, int knobLeft, Qt::MouseButtons held, double xTwips) const
{
    // Left button only: any other button held with it also stops the drag.
    if (held != Qt::LeftButton)
        return std::nullopt;
    // The x given is relative to the knob, so subtracting the grab offset keeps the same point
    // under the cursor; for example knobLeft 100, press at 40 and move at 70 give 130.
    return g.clampLeft(roundEven(knobLeft + xTwips - m_pressOffset));
}
