#pragma once

// What input capture reports to the daemon: key, button and wheel events
// that the local desktop did or did not receive, pointer motion, and the end
// of what capture can see.

#include <cstdint>
#include <variant>

#include "core/input_event.hpp"

namespace velkaro::core::platform {

// A key, button or wheel event kept from the local desktop (input is on
// another machine, or it belongs to the hook shortcut).
struct Withheld {
  InputEvent event;
  friend bool operator==(const Withheld&, const Withheld&) = default;
};

// A key, button or wheel event that went on to the local desktop.
struct Passed {
  InputEvent event;
  friend bool operator==(const Passed&, const Passed&) = default;
};

// Pointer motion (dx, dy) from the reference point (cursor_x, cursor_y).
struct Motion {
  std::int32_t cursor_x = 0;
  std::int32_t cursor_y = 0;
  std::uint64_t time_ms = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const Motion&, const Motion&) = default;
};

// Capture can no longer see the input (the input desktop switched, or the
// display connection was lost).
struct Ended {
  friend bool operator==(const Ended&, const Ended&) = default;
};

// The variant index is the item's tag: 0 Withheld, 1 Passed, 2 Motion, 3 Ended.
using CapturedEvent = std::variant<Withheld, Passed, Motion, Ended>;

}  // namespace velkaro::core::platform
