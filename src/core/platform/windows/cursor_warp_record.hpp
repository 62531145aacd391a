#pragma once

// The record of the cursor move the daemon made itself, kept once per
// process, and the questions the hooks and the warp thread ask of it.

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/platform/windows/warp_classification.hpp"

namespace velkaro::core::platform::windows {

using WarpClock = std::chrono::steady_clock;

struct CursorWarp {
  bool recorded = false;  // false: no warp (never made, or forgotten)
  Point target;
  std::optional<Point> from;  // where the cursor was just before the move
  WarpClock::time_point set_at{};
  bool reached = false;
  bool followed = false;  // the target lies on a display and the hooks were in place
};

// Whole milliseconds since the warp was made, rounded up so that a warp a
// little past 250 ms counts as older than 250 ms; none when the clock reads
// earlier than the record.
std::optional<std::uint64_t> warp_age_ms(WarpClock::time_point set_at, WarpClock::time_point now);

// The target of a warp that is still being followed: recorded, followed,
// not reached, at most 250 ms old, and the hooks in place.
std::optional<Point> pending_warp_of(const CursorWarp& warp, WarpClock::time_point now,
                                     bool hooks_installed);

// Classifies a hooked move against the record and writes the outcome back
// (reached, forgotten, a moved from-point).
MotionClass classify_against(CursorWarp& warp, Point hook_point, Point cursor,
                             WarpClock::time_point now);

}  // namespace velkaro::core::platform::windows
