#pragma once

// Where the cursor-hiding window sits: one 64-bit word holding the point it
// is centred on (x in the upper half, y in the lower), and the 32-pixel
// square around that point inside which the cursor stays covered.

#include <cstdint>

#include "core/platform/windows/injection_math.hpp"

namespace velkaro::core::platform::windows {

// Half the window's side.
inline constexpr std::int32_t kHideHalfSide = 16;

constexpr std::uint64_t pack_hide_position(Point p) {
  return (std::uint64_t{static_cast<std::uint32_t>(p.x)} << 32) | static_cast<std::uint32_t>(p.y);
}

constexpr Point unpack_hide_position(std::uint64_t word) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(word & 0xFFFF'FFFFu))};
}

// Whether `cursor` lies outside [centre - 16, centre + 16) on either axis,
// so that the window has to be centred on it again.
bool outside_hide_square(Point cursor, Point centre);

}  // namespace velkaro::core::platform::windows
