#pragma once

// The media library's own name for its factory (MSFactory is its typedef).
struct _MSFactory;  // NOLINT(bugprone-reserved-identifier)

namespace codec {

// The engine's decoders of G.711 (PCMU and PCMA), ours in place of the media
// library's: the same decoding, and a lost or late packet's gap filled by
// repeating the last pitch period (LossConcealment) instead of the media
// library's generic concealment. Registered on the engine's media factory,
// they come before its own decoders of the same formats.
void install(_MSFactory* factory);

}  // namespace codec
