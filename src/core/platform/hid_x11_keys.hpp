#pragma once

// The keys Velkaro carries between machines: one row per HID keyboard usage
// (usage page 7) with the key's set-1 scan code (0xE000 added for extended
// keys) and its X11 key code (the evdev code plus 8). Capture looks rows up
// by key code, injection by usage; no usage, scan code or key code appears
// twice.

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

std::span<const HidKey> hid_x11_keys();
std::optional<HidKey> hid_key_by_usage(std::uint16_t usage);
std::optional<HidKey> hid_key_by_scancode(std::uint32_t scancode);
std::optional<HidKey> hid_key_by_x11_keycode(std::uint32_t keycode);

}  // namespace velkaro::core::platform
