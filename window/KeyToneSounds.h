#pragma once

class SoundPlayer;

// The twelve key tones on the program's sound player, each under the resource
// name the phone hands out with its keyTone signal, and decoded at once (at
// start-up, before any key can be pressed) so that a first press sounds like
// every later one.
namespace keytonesounds {

void addTo(SoundPlayer& player);

}  // namespace keytonesounds
