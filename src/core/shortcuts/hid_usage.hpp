#pragma once

// Usages of the USB HID keyboard page that the shortcuts deal with, and
// their names as people read them.

#include <cstdint>
#include <string>

namespace velkaro::core {

using KeyUsage = std::uint16_t;

inline constexpr KeyUsage kUsageA = 4;
inline constexpr KeyUsage kUsageEsc = 41;
inline constexpr KeyUsage kUsageF1 = 58;
inline constexpr KeyUsage kUsageF12 = 69;
inline constexpr KeyUsage kUsageScrollLock = 71;
inline constexpr KeyUsage kUsagePause = 72;
inline constexpr KeyUsage kUsageInsert = 73;
inline constexpr KeyUsage kUsageUpArrow = 82;
inline constexpr KeyUsage kUsageF13 = 104;
inline constexpr KeyUsage kUsageF24 = 115;

inline constexpr KeyUsage kUsageLeftCtrl = 224;
inline constexpr KeyUsage kUsageLeftShift = 225;
inline constexpr KeyUsage kUsageLeftAlt = 226;
inline constexpr KeyUsage kUsageLeftGui = 227;
inline constexpr KeyUsage kUsageRightCtrl = 228;
inline constexpr KeyUsage kUsageRightShift = 229;
inline constexpr KeyUsage kUsageRightAlt = 230;
inline constexpr KeyUsage kUsageRightGui = 231;

// Modifier bits of a shortcut.
inline constexpr std::uint8_t kModifierCtrl = 1;
inline constexpr std::uint8_t kModifierAlt = 2;
inline constexpr std::uint8_t kModifierShift = 4;
inline constexpr std::uint8_t kModifierWin = 8;

constexpr bool is_modifier_usage(KeyUsage usage) {
  return usage >= kUsageLeftCtrl && usage <= kUsageRightGui;
}

// The shortcut bit of a modifier key, left and right alike; 0 for other keys.
constexpr std::uint8_t modifier_bit_of(KeyUsage usage) {
  if (!is_modifier_usage(usage)) return 0;
  switch ((usage - kUsageLeftCtrl) % 4) {
    case 0:
      return kModifierCtrl;
    case 1:
      return kModifierShift;
    case 2:
      return kModifierAlt;
    default:
      return kModifierWin;
  }
}

// "Esc", "F5", "Page Up", ... or "key 0x48" for a key without a name.
std::string key_usage_name(KeyUsage usage);

}  // namespace velkaro::core
