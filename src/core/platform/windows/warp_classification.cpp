#include "core/platform/windows/warp_classification.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace velkaro::core::platform::windows {

namespace {

// Squared distance; each square fits in 64 unsigned bits (|d| < 2^32), and
// the sum saturates, which only blurs comparisons beyond any real desktop.
std::uint64_t squared_distance(Point a, Point b) {
  const auto ux = static_cast<std::uint64_t>(std::llabs(std::int64_t{a.x} - b.x));
  const auto uy = static_cast<std::uint64_t>(std::llabs(std::int64_t{a.y} - b.y));
  const std::uint64_t sx = ux * ux;
  const std::uint64_t sy = uy * uy;
  return sx > std::numeric_limits<std::uint64_t>::max() - sy
             ? std::numeric_limits<std::uint64_t>::max()
             : sx + sy;
}

// Strictly nearer to `a` than to `b`.
bool nearer(Point p, Point a, Point b) { return squared_distance(p, a) < squared_distance(p, b); }

std::int32_t saturated_difference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} - b, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

bool within_one_pixel(Point a, Point b) {
  return std::llabs(std::int64_t{a.x} - b.x) <= 1 && std::llabs(std::int64_t{a.y} - b.y) <= 1;
}

}  // namespace

MotionClass classify_motion(std::optional<WarpRecord>& warp, Point hook_point, Point cursor) {
  const Point h = hook_point;
  const Point c = cursor;
  if (!warp) return {MotionKind::kNormal, c};
  const Point t = warp->target;
  if (warp->reached) {
    if (h == t) return {MotionKind::kArrival, t};
    warp.reset();
    return {MotionKind::kNormal, c};
  }
  if (h == t || nearer(h, t, c)) {
    warp->reached = true;
    return {MotionKind::kArrival, t};
  }
  if (!warp->age_ms || *warp->age_ms > kWarpPatienceMs) {
    warp.reset();
    return {MotionKind::kNormal, c};
  }
  Point r = c;
  // The cursor already sits at the warp's end while this move still starts
  // from where the warp began: the move is measured from the old point.
  if (warp->from && nearer(c, t, *warp->from) && nearer(h, *warp->from, t)) {
    r = *warp->from;
    warp->from = h;
  }
  if (within_one_pixel(r, t)) {
    warp->reached = true;
    return {MotionKind::kNormal, c};
  }
  if (warp->followed) return {MotionKind::kFollow, r};
  return {MotionKind::kNormal, r};
}

MotionAction motion_action(const MotionClass& motion, Point hook_point, Point warp_target,
                           bool injected, bool remote, bool relative) {
  const Point h = hook_point;
  const bool raw_reports = remote && relative;
  MotionAction a;
  switch (motion.kind) {
    case MotionKind::kArrival: {
      if (remote) a.follow_hidden = h;
      const MotionReport d{warp_target, saturated_difference(h.x, warp_target.x),
                           saturated_difference(h.y, warp_target.y)};
      if (!(d.dx == 0 && d.dy == 0) && !raw_reports) a.report = d;
      return a;
    }
    case MotionKind::kNormal: {
      const Point r = motion.reference;
      if (injected || h == r) return a;
      if (!raw_reports) {
        a.report = MotionReport{r, saturated_difference(h.x, r.x), saturated_difference(h.y, r.y)};
      }
      if (remote) {
        a.follow_hidden = r;
        a.withhold = true;
      }
      return a;
    }
    case MotionKind::kFollow: {
      if (injected) return a;
      const Point r = motion.reference;
      const MotionReport d{warp_target, saturated_difference(h.x, r.x),
                           saturated_difference(h.y, r.y)};
      if (!(d.dx == 0 && d.dy == 0) && !raw_reports) a.report = d;
      if (remote) a.follow_hidden = warp_target;
      a.wake_warp_thread = true;
      a.withhold = true;
      return a;
    }
  }
  return a;
}

}  // namespace velkaro::core::platform::windows
