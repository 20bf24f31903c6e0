#pragma once

#include "rtc/linphone/IOutputTraits.h"

// Whether a call runs the echo canceller. A headset, headphones or a handset
// carry next to nothing of the far end's voice back into the microphone:
// there the canceller only costs CPU and delay. Loudspeakers, and any device
// nothing is known of, keep it. The person's own "off" always wins.
class EchoChoice {
public:
    enum class Output { Worn, Open, Unknown };

    // `wanted`: the person's setting (on unless they turned it off).
    EchoChoice(IOutputTraits& traits, bool wanted) : m_traits(traits), m_wanted(wanted) {}

    // For a call about to play on the engine's card of that name.
    bool forCard(const QString& cardName) const;

    // The active port's type says what plays now (a laptop's headphone jack);
    // a device whose port says nothing is known by its form.
    static Output outputOf(const OutputTraits& traits);

private:
    IOutputTraits& m_traits;
    bool m_wanted;
};
