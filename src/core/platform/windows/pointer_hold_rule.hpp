#pragma once

// Whether an application holds the pointer, decided from what the system
// says about the cursor: hidden by the application, or confined to less than
// the whole virtual desktop.

#include <cstdint>
#include <optional>

#include "core/platform/windows/injection_math.hpp"

namespace velkaro::core::platform::windows {

// The cursor information's flags and whether it has a shape.
struct CursorFacts {
  std::uint32_t flags = 0;  // 1: showing, 2: suppressed (touch or pen input)
  bool has_shape = false;
};

// The virtual desktop as the system metrics give it.
struct DesktopExtent {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// `cursor` and `clip` are none when they could not be read. A suppressed
// cursor does not count as hidden; a clip rectangle equal to the desktop
// does not count as confining.
bool pointer_held_from(std::optional<CursorFacts> cursor, std::optional<Rect> clip,
                       const DesktopExtent& desktop);

}  // namespace velkaro::core::platform::windows
