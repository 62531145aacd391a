#pragma once

// Two cheap questions asked on every pointer move: is the foreground
// application one that the user listed as keeping the pointer (looked up at
// most every 250 ms), and has an application held the pointer long enough
// (100 ms) to report it.

#include <chrono>
#include <optional>

#include "core/platform/running_apps.hpp"

namespace velkaro::core::platform {

using Instant = std::chrono::steady_clock::time_point;

struct PointerHeldCheck {
  std::optional<Instant> last_check;
  bool last_result = false;
};

// `apps` is any list whose entries have an `id` text; `lookup` returns the
// foreground application as an optional AppInfo.
template <typename Apps, typename Lookup>
bool foreground_app_keeps_pointer(PointerHeldCheck& check, const Apps& apps, Instant now,
                                  Lookup&& lookup) {
  if (std::empty(apps)) {
    check.last_check.reset();
    return false;
  }
  if (check.last_check) {
    const auto age = now > *check.last_check ? now - *check.last_check : Instant::duration{};
    if (age < std::chrono::milliseconds(250)) return check.last_result;
  }
  bool result = false;
  if (const std::optional<AppInfo> app = lookup()) {
    for (const auto& entry : apps) {
      if (entry.id == app->id) {
        result = true;
        break;
      }
    }
  }
  check.last_check = now;
  check.last_result = result;
  return result;
}

struct PointerHoldDebounce {
  std::optional<Instant> streak_start;
  std::optional<Instant> last_sample;
  bool held_reported = false;
};

enum class HoldReport { Released, Held, Unchanged };

HoldReport pointer_hold_debounce(PointerHoldDebounce& debounce, bool held, Instant now);

}  // namespace velkaro::core::platform
