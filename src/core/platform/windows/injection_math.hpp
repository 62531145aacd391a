#pragma once

// The arithmetic of input injection, done in 64 bits so that no value from
// another machine can overflow it.

#include <cstdint>
#include <optional>

namespace velkaro::core::platform::windows {

inline constexpr std::uint32_t kKeyEventExtended = 0x0001;
inline constexpr std::uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyEventScanCode = 0x0008;

// A keyboard input by scan code: the low byte of the table's scan code, and
// the extended flag when the table's code is 0xE000 or more.
struct ScanInput {
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;

  friend bool operator==(const ScanInput&, const ScanInput&) = default;
};

// The input for a key's HID usage, or none for a usage the table lacks.
std::optional<ScanInput> scan_input_for_usage(std::uint16_t usage, bool key_up);

// A wheel amount in notches as the injection call's 120ths: truncated toward
// zero and saturated to the 32-bit signed range; not-a-number gives 0.
std::int32_t wheel_amount(double notches);

// A desktop coordinate as the injection call's absolute 0..65535 scale over
// the virtual desktop starting at `origin` and `extent` pixels long (an
// extent below 2 counts as 1).
std::int32_t normalise_absolute(std::int32_t target, std::int32_t origin, std::int32_t extent);

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// left/top inclusive, right/bottom exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// base + (dx, dy), saturated to the 32-bit range on each axis.
Point offset_point(Point base, std::int32_t dx, std::int32_t dy);

// A point moved into a display's last column and row when it lies past them.
Point clamp_into(Point p, const Rect& display);

}  // namespace velkaro::core::platform::windows
