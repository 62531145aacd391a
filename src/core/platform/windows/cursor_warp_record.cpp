#include "core/platform/windows/cursor_warp_record.hpp"

namespace velkaro::core::platform::windows {

std::optional<std::uint64_t> warp_age_ms(WarpClock::time_point set_at, WarpClock::time_point now) {
  if (now < set_at) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - set_at).count();
  return static_cast<std::uint64_t>(ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0));
}

std::optional<Point> pending_warp_of(const CursorWarp& warp, WarpClock::time_point now,
                                     bool hooks_installed) {
  if (!warp.recorded || !warp.followed || warp.reached || !hooks_installed) return std::nullopt;
  if (now < warp.set_at || now - warp.set_at > std::chrono::milliseconds(kWarpPatienceMs)) {
    return std::nullopt;
  }
  return warp.target;
}

MotionClass classify_against(CursorWarp& warp, Point hook_point, Point cursor,
                             WarpClock::time_point now) {
  std::optional<WarpRecord> record;
  if (warp.recorded) {
    record = WarpRecord{warp.target, warp.from, warp.reached, warp.followed,
                        warp_age_ms(warp.set_at, now)};
  }
  const MotionClass motion = classify_motion(record, hook_point, cursor);
  if (!record) {
    warp.recorded = false;
  } else {
    warp.reached = record->reached;
    warp.from = record->from;
  }
  return motion;
}

}  // namespace velkaro::core::platform::windows
