#include "daemon/shortcut_rules.hpp"

#include <array>
#include <string_view>

namespace velkaro::daemon {

namespace {

bool needs_modifier(ShortcutKey key) {
  return key == 41 || (key >= 58 && key <= 69) || (key >= 73 && key <= 82);
}

bool works_alone(ShortcutKey key) { return key == 71 || (key >= 104 && key <= 115); }

std::string key_name(ShortcutKey key) {
  static constexpr std::array<std::string_view, 10> kNavigation = {
      "Insert", "Home", "Page Up", "Delete", "End", "Page Down", "Right", "Left", "Down", "Up"};
  if (key == 41) return "Esc";
  if (key >= 58 && key <= 69) return "F" + std::to_string(key - 57);
  if (key == 71) return "Scroll Lock";
  if (key >= 73 && key <= 82) return std::string(kNavigation[static_cast<std::size_t>(key - 73)]);
  if (key >= 104 && key <= 115) return "F" + std::to_string(key - 91);
  return "Key " + std::to_string(key);
}

}  // namespace

int shortcut_key_class(const Shortcut& shortcut) {
  if (works_alone(shortcut.key)) return 2;
  if (needs_modifier(shortcut.key)) return shortcut.modifiers != 0 ? 2 : 1;
  return 0;
}

std::string shortcut_error_display(int key_class) {
  if (key_class == 0) return "A shortcut ends in a key that types nothing, such as Esc or F5.";
  return "Only Scroll Lock and F13 to F24 work alone; other keys need Win, Ctrl, Alt or Shift with "
         "them.";
}

std::string shortcut_label(const Shortcut& shortcut) {
  std::string label;
  auto add = [&label](std::string_view part) {
    label.append(part);
    label.push_back('+');
  };
  if (shortcut.modifiers & kMeta) add("Win");
  if (shortcut.modifiers & kCtrl) add("Ctrl");
  if (shortcut.modifiers & kAlt) add("Alt");
  if (shortcut.modifiers & kShift) add("Shift");
  label += key_name(shortcut.key);
  return label;
}

}  // namespace velkaro::daemon
