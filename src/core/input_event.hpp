#pragma once

// Keyboard, button, wheel and pointer-motion events as capture produces them,
// routing forwards them, the peer protocol carries them and injection plays
// them back. Neither platform owns these types.

#include <cstdint>
#include <optional>
#include <variant>

namespace velkaro::core {

// A mouse button. Capture produces only the five named buttons; `Other`
// carries any other button number a peer may send.
struct MouseButton {
  enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  std::uint8_t number = 0;  // the button number; meaningful only for Other

  static constexpr MouseButton left() { return {Kind::Left, 0}; }
  static constexpr MouseButton right() { return {Kind::Right, 0}; }
  static constexpr MouseButton middle() { return {Kind::Middle, 0}; }
  static constexpr MouseButton back() { return {Kind::Back, 0}; }
  static constexpr MouseButton forward() { return {Kind::Forward, 0}; }
  static constexpr MouseButton other(std::uint8_t n) { return {Kind::Other, n}; }

  friend constexpr bool operator==(MouseButton a, MouseButton b) {
    return a.kind == b.kind && (a.kind != Kind::Other || a.number == b.number);
  }
};

// A key went down. `scancode` is the keyboard's scan code with 0xE000 added
// for keys with the extended prefix; `usage` the USB HID keyboard-page usage
// when the sender knows one.
struct KeyDown {
  std::uint32_t scancode = 0;
  std::optional<std::uint16_t> usage;
  friend bool operator==(const KeyDown&, const KeyDown&) = default;
};

struct KeyUp {
  std::uint32_t scancode = 0;
  std::optional<std::uint16_t> usage;
  friend bool operator==(const KeyUp&, const KeyUp&) = default;
};

struct MouseButtonDown {
  MouseButton button;
  friend bool operator==(const MouseButtonDown&, const MouseButtonDown&) = default;
};

struct MouseButtonUp {
  MouseButton button;
  friend bool operator==(const MouseButtonUp&, const MouseButtonUp&) = default;
};

// Wheel motion in notches (120 wheel units are 1.0). `delta_y` is positive
// when the wheel turns away from the user, `delta_x` when it tilts right.
struct Scroll {
  double delta_x = 0.0;
  double delta_y = 0.0;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

using InputEvent = std::variant<KeyDown, KeyUp, MouseButtonDown, MouseButtonUp, Scroll>;

// Relative pointer motion in the units the pointing device reported, positive
// to the right and downwards; `timestamp_ms` is the sender's message clock.
struct MouseMoveEvent {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint64_t timestamp_ms = 0;
  friend bool operator==(const MouseMoveEvent&, const MouseMoveEvent&) = default;
};

}  // namespace velkaro::core
