#pragma once

// A key combination that moves keyboard and pointer: which keys it may end
// in, how it is written for people and how modifier names become bits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/shortcuts/hid_usage.hpp"
#include "runtime/result.hpp"

namespace velkaro::core {

struct Shortcut {
  KeyUsage key = 0;
  std::uint8_t modifiers = 0;  // kModifierCtrl | kModifierAlt | ...
  friend bool operator==(Shortcut, Shortcut) = default;
};

inline constexpr Shortcut kDefaultBackShortcut{kUsageEsc, kModifierCtrl | kModifierAlt};
inline constexpr Shortcut kDefaultKeepShortcut{kUsageEsc,
                                               kModifierCtrl | kModifierAlt | kModifierShift};

enum class ShortcutKeyClass : std::uint8_t {
  kTypesText = 0,      // refused: the key types text (or is not a shortcut key at all)
  kNeedsModifier = 1,  // refused: the key needs a modifier and has none
  kAllowed = 2,
};

ShortcutKeyClass shortcut_key_class(Shortcut shortcut);

// The refusal of a shortcut whose key class is not kAllowed.
struct ShortcutError {
  ShortcutKeyClass key_class = ShortcutKeyClass::kTypesText;
  std::string display() const;
};

// The refusal text of class 0 or 1; empty for an allowed class.
std::string shortcut_error_display(ShortcutKeyClass key_class);

// "Ctrl+Alt+Esc", "Win+Shift+F13", "Scroll Lock", "Ctrl+key 0x04".
std::string shortcut_label(Shortcut shortcut);

// The name a modifier bit has in the settings and control messages
// ("ctrl", "alt", "shift", "meta"); empty for anything else.
std::string_view modifier_name(std::uint8_t bit);

// Adds the bits of the names ("ctrl", "alt", "shift", "meta", exact case) to
// `bits`; the first other name fails with "Unknown modifier <name>".
Result<std::uint8_t> modifiers_from_names(std::span<const std::string> names, std::uint8_t bits);

}  // namespace velkaro::core
