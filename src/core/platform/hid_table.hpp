#pragma once

// The keys Velkaro carries between machines: one row per HID keyboard usage
// (usage page 7) with the key's Windows set-1 scan code (0xE000 added for
// extended keys, so Right Ctrl is 0xE01D) and its X11 key code (the evdev code
// plus 8). Capture on either platform turns what it sees into a row, injection
// turns a row back into what the platform takes. No usage, scan code or key
// code appears twice.

#include <cstdint>
#include <optional>
#include <span>

namespace velkaro::core::platform {

struct HidKey {
  std::uint16_t usage = 0;
  std::uint32_t scancode = 0;
  std::uint8_t x11_keycode = 0;
  friend bool operator==(const HidKey&, const HidKey&) = default;
};

// Every row, in rising usage order.
std::span<const HidKey> hid_keys();

std::optional<HidKey> hid_key_by_usage(std::uint16_t usage);
// None for Pause, keys the table lacks and values above 0xFFFF.
std::optional<HidKey> hid_key_by_scancode(std::uint32_t scancode);
std::optional<HidKey> hid_key_by_x11_keycode(std::uint32_t keycode);

// A scan code as Windows key events carry it: the low byte, and the extended
// flag that stands for the 0xE000 of the table's code.
struct WindowsScanCode {
  std::uint16_t scan = 0;
  bool extended = false;
  friend bool operator==(const WindowsScanCode&, const WindowsScanCode&) = default;
};

WindowsScanCode windows_scan_code(std::uint32_t scancode);

// The table's form of a key event's scan code: its own scan code, plus 0xE000
// when the event is marked as an extended key (saturated, never wrapping).
std::uint32_t hooked_scancode(std::uint32_t scan_code, bool extended);

}  // namespace velkaro::core::platform
