#include "core/shortcuts/shortcut.hpp"

#include <array>

namespace velkaro::core {
namespace {

struct ModifierInfo {
  std::uint8_t bit;
  std::string_view name;
  std::string_view label;
};

// In the order labels list them.
constexpr std::array<ModifierInfo, 4> kModifiers{{
    {kModifierWin, "meta", "Win"},
    {kModifierCtrl, "ctrl", "Ctrl"},
    {kModifierAlt, "alt", "Alt"},
    {kModifierShift, "shift", "Shift"},
}};

std::string modifier_list_text() {
  // "Win, Ctrl, Alt or Shift"
  std::string text;
  for (std::size_t i = 0; i < kModifiers.size(); ++i) {
    if (i > 0) text += i + 1 == kModifiers.size() ? " or " : ", ";
    text += kModifiers[i].label;
  }
  return text;
}

}  // namespace

ShortcutKeyClass shortcut_key_class(Shortcut shortcut) {
  const KeyUsage k = shortcut.key;
  const bool needs_modifier = k == kUsageEsc || (k >= kUsageF1 && k <= kUsageF12) ||
                              (k >= kUsageInsert && k <= kUsageUpArrow);
  if (needs_modifier) {
    return shortcut.modifiers != 0 ? ShortcutKeyClass::kAllowed : ShortcutKeyClass::kNeedsModifier;
  }
  if (k == kUsageScrollLock || (k >= kUsageF13 && k <= kUsageF24)) {
    return ShortcutKeyClass::kAllowed;
  }
  return ShortcutKeyClass::kTypesText;
}

std::string shortcut_error_display(ShortcutKeyClass key_class) {
  switch (key_class) {
    case ShortcutKeyClass::kTypesText:
      return "A shortcut ends in a key that types nothing, such as Esc or F5.";
    case ShortcutKeyClass::kNeedsModifier:
      return "Only Scroll Lock and F13 to F24 work alone; other keys need " + modifier_list_text() +
             " with them.";
    case ShortcutKeyClass::kAllowed:
      break;
  }
  return {};
}

std::string ShortcutError::display() const { return shortcut_error_display(key_class); }

std::string shortcut_label(Shortcut shortcut) {
  std::string label;
  for (const auto& m : kModifiers) {
    if ((shortcut.modifiers & m.bit) == 0) continue;
    label += m.label;
    label += '+';
  }
  label += key_usage_name(shortcut.key);
  return label;
}

std::string_view modifier_name(std::uint8_t bit) {
  for (const auto& m : kModifiers) {
    if (m.bit == bit) return m.name;
  }
  return {};
}

Result<std::uint8_t> modifiers_from_names(std::span<const std::string> names, std::uint8_t bits) {
  for (const auto& name : names) {
    bool known = false;
    for (const auto& m : kModifiers) {
      if (name == m.name) {
        bits |= m.bit;
        known = true;
        break;
      }
    }
    if (!known) return fail("Unknown modifier " + name);
  }
  return bits;
}

}  // namespace velkaro::core
