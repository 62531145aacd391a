#pragma once

// How the mouse hook tells the motion that a cursor warp causes from the
// user's own motion, and what it then does with a move event.

#include <cstdint>
#include <optional>

#include "core/platform/windows/injection_math.hpp"

namespace velkaro::core::platform::windows {

// How long an unreached warp is waited for.
inline constexpr std::uint64_t kWarpPatienceMs = 250;

// The warp the daemon last made, as the hook sees it.
struct WarpRecord {
  Point target;
  std::optional<Point> from;            // where the cursor was when the warp was made
  bool reached = false;                 // a move has arrived at the target
  bool followed = false;                // the warp thread keeps re-applying it
  std::optional<std::uint64_t> age_ms;  // none: the age could not be read
};

enum class MotionKind { kNormal, kArrival, kFollow };

struct MotionClass {
  MotionKind kind = MotionKind::kNormal;
  Point reference;  // the point the reported motion starts from

  friend bool operator==(const MotionClass&, const MotionClass&) = default;
};

// Classifies a move to `hook_point` with the cursor at `cursor`. Updates the
// record: marks it reached, forgets it (empties `warp`), or moves its
// from-point.
MotionClass classify_motion(std::optional<WarpRecord>& warp, Point hook_point, Point cursor);

// What the hook does after classifying.
struct MotionReport {
  Point cursor;
  std::int32_t dx = 0;
  std::int32_t dy = 0;

  friend bool operator==(const MotionReport&, const MotionReport&) = default;
};

struct MotionAction {
  std::optional<MotionReport> report;
  bool withhold = false;               // keep the move from the desktop
  std::optional<Point> follow_hidden;  // keep the cursor-hiding window over this point
  bool wake_warp_thread = false;

  friend bool operator==(const MotionAction&, const MotionAction&) = default;
};

// `warp_target` is the classified warp's target (for arrival and follow).
MotionAction motion_action(const MotionClass& motion, Point hook_point, Point warp_target,
                           bool injected, bool remote, bool relative);

}  // namespace velkaro::core::platform::windows
