#pragma once

#include "audio/MixerDevice.h"

// The mixer layer over ALSA's simple mixer API on the "default" mixer. Lines are
// simple elements found by name: speakers "Master", microphone "Capture" (else
// "Mic"), wave out "PCM", line "Line", auxiliary "Aux", CD "CD", synthesizer
// "Synth". A line's mute control is its switch, inverted (a switch that is on
// means not muted).
namespace alsamixer {

std::unique_ptr<mixer::IMixerDevice> openDefault();

}  // namespace alsamixer
