#pragma once
// The rules a back or keep shortcut must follow, the text that explains a
// refused one, and the label it is shown under. These stand in for the
// topology library's shortcut rules until that library exists.

#include <cstdint>
#include <string>

namespace velkaro::daemon {

using ShortcutKey = std::uint16_t;  // a USB HID keyboard usage
using Modifiers = std::uint8_t;     // ctrl 1, alt 2, shift 4, meta 8

inline constexpr Modifiers kCtrl = 1;
inline constexpr Modifiers kAlt = 2;
inline constexpr Modifiers kShift = 4;
inline constexpr Modifiers kMeta = 8;

struct Shortcut {
  Modifiers modifiers = 0;
  ShortcutKey key = 0;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// 0: the key types text (refused); 1: the key needs a modifier and has none
// (refused); 2: usable.
int shortcut_key_class(const Shortcut& shortcut);

// Why a shortcut of class 0 or 1 is refused.
std::string shortcut_error_display(int key_class);

// "Ctrl+Alt+Esc": the modifier names joined with "+", then the key's name.
std::string shortcut_label(const Shortcut& shortcut);

}  // namespace velkaro::daemon
