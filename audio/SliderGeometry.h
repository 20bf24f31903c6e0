#pragma once

#include <QRect>
#include <QtGlobal>

#include <optional>

class clsVolume;

// The arithmetic of the two volume sliders, in twips. Both sliders use the
// speaker slider's track and knob, so they stop at the same places.
struct SliderGeometry {
    int halfKnob = 0;
    int trackLeft = 0;
    int trackRight = 0;
    int trackWidth = 0;
    QRect edge;  // pixels, inside the knob
    float speakerScale = 0;
    float micScale = 0;

    static SliderGeometry compute(int knobWidth, int knobHeight, int trackLeft, int trackWidth,
                                  const clsVolume& volume);

    // The knob's centre stays on the track.
    int clampLeft(int newLeft) const;
    // 0 at the track's left end, trackWidth at its right end.
    int position(int knobLeft) const { return knobLeft + halfKnob - trackLeft; }
    // Level for slider 0 (speaker) or 1 (microphone); half goes to even.
    std::optional<qint32> level(int slider, int knobLeft) const;
};

// One press-drag-release on a knob; only the left button alone moves it.
class KnobDrag {
public:
    void press(Qt::MouseButton button, double xTwips);
    // The knob's new left edge, or nothing when the buttons held do not drag.
    std::optional<int> move(const SliderGeometry& g, int knobLeft, Qt::MouseButtons held, double xTwips) const;

private:
    int m_pressOffset = 0;
};

// The knob whose release plays the sound: even indexes below 4, the speaker's.
inline bool releasePlaysSound(int knobIndex)
{
    return knobIndex % 2 == 0 && knobIndex < 4;
}
