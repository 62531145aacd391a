#include "core/platform/pointer_keeping.hpp"

namespace velkaro::core::platform {

HoldReport pointer_hold_debounce(PointerHoldDebounce& debounce, bool held, Instant now) {
  constexpr auto kHoldTime = std::chrono::milliseconds(100);
  const std::optional<Instant> previous = debounce.last_sample;
  debounce.last_sample = now;
  if (!held) {
    debounce.streak_start.reset();
    if (debounce.held_reported) {
      debounce.held_reported = false;
      return HoldReport::Released;
    }
    return HoldReport::Unchanged;
  }
  if (!previous || now - *previous > kHoldTime || !debounce.streak_start) {
    debounce.streak_start = now;
  }
  if (debounce.held_reported) return HoldReport::Unchanged;
  if (now - *debounce.streak_start >= kHoldTime) {
    debounce.held_reported = true;
    return HoldReport::Held;
  }
  return HoldReport::Unchanged;
}

}  // namespace velkaro::core::platform
