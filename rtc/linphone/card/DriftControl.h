#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// Keeps the audio queued for playback near its target. Audio arrives at the
// pace of the capture clock while the speaker plays at its own, and after a
// gap (the network's, or the speaker having run dry) more may come than the
// speaker takes: whatever is queued beyond the target is heard that much later
// for the rest of the call unless some of it is left out. The queue is taken
// as a frame comes, before it is written: a frame takes it above the target by
// its own length until the speaker has played it, which is no reason to cut.
// Once the queue has stayed above the target by more than the slack for a
// while, quiet frames are left out until it is back at the target; past the
// limit, any frame is cut. Counts in frames (one sample per channel); no
// clock, no sound server.
class DriftControl {
public:
    struct Settings {
        std::size_t target = 320;     // what should be queued as a frame comes
        std::size_t slack = 240;      // above target + slack the queue counts as too long
        std::size_t patience = 1600;  // audio that must arrive while it is too long before any is left out
        std::size_t limit = 1200;     // above this, cut whatever comes down to the target
    };

    explicit DriftControl(const Settings& settings) : m_settings(settings) {}

    // How many of the `incoming` frames to play, with `queued` frames waiting
    // for the speaker; `quiet`: the incoming frames are near silence. Frames
    // left out are the last of the incoming ones.
    std::size_t keep(std::size_t queued, std::size_t incoming, bool quiet);

    // Near silence: the mean magnitude of the samples is below `floor`.
    static bool quiet(const std::int16_t* samples, std::size_t count, int floor = 300);

    std::uint64_t leftOut() const { return m_leftOut; }

private:
    Settings m_settings;
    std::size_t m_tooLongFor = 0;  // frames that arrived while the queue was too long
    std::uint64_t m_leftOut = 0;
};

}  // namespace card
