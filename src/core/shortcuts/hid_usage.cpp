#include "core/shortcuts/hid_usage.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace velkaro::core {
namespace {

// Scroll Lock, then Pause (unnamed), then Insert to Up Arrow.
constexpr std::array<std::string_view, 12> kNavigationNames{
    "Scroll Lock", "",          "Insert",      "Home",       "Page Up",    "Delete",
    "End",         "Page Down", "Right Arrow", "Left Arrow", "Down Arrow", "Up Arrow"};

}  // namespace

std::string key_usage_name(KeyUsage usage) {
  if (usage == kUsageEsc) return "Esc";
  char text[16];
  if (usage >= kUsageF1 && usage <= kUsageF12) {
    std::snprintf(text, sizeof text, "F%d", usage - kUsageF1 + 1);
    return text;
  }
  if (usage >= kUsageF13 && usage <= kUsageF24) {
    std::snprintf(text, sizeof text, "F%d", usage - kUsageF13 + 13);
    return text;
  }
  if (usage >= kUsageScrollLock && usage <= kUsageUpArrow) {
    std::string_view name = kNavigationNames[usage - kUsageScrollLock];
    if (!name.empty()) return std::string(name);
  }
  // "0x" and at least two hex digits: key 0x04, key 0x48, key 0x100.
  std::snprintf(text, sizeof text, "key 0x%02x", static_cast<unsigned>(usage));
  return text;
}

}  // namespace velkaro::core
