#pragma once

// Watches a stream of key events for shortcuts. A matched key's repeats and
// its release are swallowed, so they never reach another machine. Owned by
// one task or thread; matching never allocates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/shortcuts/hid_usage.hpp"
#include "core/shortcuts/shortcut.hpp"

namespace velkaro::core {

enum class KeyEventKind : std::uint8_t { kKeyDown, kKeyUp, kOther };

// A captured event as the matcher sees it; events of other kinds and key
// events without a usage leave it untouched.
struct KeyEvent {
  KeyEventKind kind = KeyEventKind::kOther;
  std::optional<KeyUsage> usage;
};

struct ShortcutMatch {
  enum class Kind : std::uint8_t { kNone, kMatched, kSwallow };
  Kind kind = Kind::kNone;
  std::size_t position = 0;  // in the list, for kMatched

  static constexpr ShortcutMatch none() { return {}; }
  static constexpr ShortcutMatch matched(std::size_t position) {
    return {Kind::kMatched, position};
  }
  static constexpr ShortcutMatch swallow() { return {Kind::kSwallow, 0}; }
  friend bool operator==(ShortcutMatch, ShortcutMatch) = default;
};

struct ShortcutMatcher {
  // The modifier keys (224 to 231) that are down: bit (usage - 224). A key
  // stays here until its release passes through this matcher.
  std::uint8_t held = 0;
  // The key of the last matched shortcut while it is still down.
  std::optional<KeyUsage> pending;

  bool is_held(KeyUsage usage) const {
    return is_modifier_usage(usage) && (held & (1u << (usage - kUsageLeftCtrl))) != 0;
  }
  // Ctrl, Alt, Shift and Win bits of the held keys, left and right alike.
  std::uint8_t held_modifiers() const;
};

ShortcutMatch match_shortcut(ShortcutMatcher& matcher, const KeyEvent& event,
                             std::span<const Shortcut> shortcuts);

}  // namespace velkaro::core
