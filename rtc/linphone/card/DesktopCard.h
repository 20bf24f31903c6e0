#pragma once

#include <functional>

// The media library's own name for its factory (MSFactory is its typedef).
struct _MSFactory;  // NOLINT(bugprone-reserved-identifier)

namespace card {

// The engine's sound cards on the desktop's sound server: "Default", the
// server's default sink and source of the moment (so a call follows the
// desktop's default device), then each sink and source by its description (a
// sink and a source of the same description make one card). A call's
// reader and writer each keep one stream of the server for the call, on the
// process's one connection (sound::PulseServer), which they run on every tick
// of the engine's media clock while the call lasts. A stream the server lost
// (restarted) is made again on its default devices as soon as it answers;
// meanwhile the reader hands on silence, so that the call keeps sending.
//
// Adds the card type to the engine's card manager and, when it found the sound
// server, leaves out the media library's ALSA cards; returns whether it did.
bool install(_MSFactory* factory);

// The name of the card that follows the desktop's default devices.
const char* defaultCardName();

// What a call's sound tells: no sound server answered as it began; its streams
// went with the server and did not come back within a few seconds; they are
// back after either.
enum class SoundNews { NoServer, Lost, Back };
// Who hears it (the engine adapter), called on the media clock's thread; a
// null listener lets go of the owner's (and only of its own).
void setSoundListener(const void* owner, std::function<void(SoundNews)> listener);

// Whether the sound server answers now (a new try made at once if it had gone,
// waited for a moment): a call placed without one has no sound.
bool soundServerAnswers();

}  // namespace card
