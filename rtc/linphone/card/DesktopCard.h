#pragma once

struct _MSFactory;

namespace card {

// The engine's sound cards on the desktop's sound server: "Default", the
// server's default sink and source of the moment (so a call follows the
// desktop's default device), then each sink and source by its description (a
// sink and a source of the same description make one card). A call's
// reader and writer each keep one stream of the server for the call, on a
// connection of their own that they run on every tick of the engine's media
// clock (no thread of its own).
//
// Adds the card type to the engine's card manager and, when it found the sound
// server, leaves out the media library's ALSA cards; returns whether it did.
bool install(_MSFactory* factory);

// The name of the card that follows the desktop's default devices.
const char* defaultCardName();

}  // namespace card
