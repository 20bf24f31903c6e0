#pragma once

#include <cstdint>

namespace codec {

// G.711's companded bytes to 16-bit linear samples.
std::int16_t ulawToLinear(std::uint8_t u);
std::int16_t alawToLinear(std::uint8_t a);

}  // namespace codec
