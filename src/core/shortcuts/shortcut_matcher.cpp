#include "core/shortcuts/shortcut_matcher.hpp"

namespace velkaro::core {

std::uint8_t ShortcutMatcher::held_modifiers() const {
  std::uint8_t bits = 0;
  for (KeyUsage u = kUsageLeftCtrl; u <= kUsageRightGui; ++u) {
    if (is_held(u)) bits |= modifier_bit_of(u);
  }
  return bits;
}

ShortcutMatch match_shortcut(ShortcutMatcher& matcher, const KeyEvent& event,
                             std::span<const Shortcut> shortcuts) {
  if (!event.usage || event.kind == KeyEventKind::kOther) return ShortcutMatch::none();
  const KeyUsage u = *event.usage;
  const auto modifier_mask = [u] { return static_cast<std::uint8_t>(1u << (u - kUsageLeftCtrl)); };

  if (event.kind == KeyEventKind::kKeyUp) {
    if (is_modifier_usage(u)) matcher.held &= static_cast<std::uint8_t>(~modifier_mask());
    if (matcher.pending == u) {
      matcher.pending.reset();
      return ShortcutMatch::swallow();
    }
    return ShortcutMatch::none();
  }

  if (is_modifier_usage(u)) {
    matcher.held |= modifier_mask();
    return ShortcutMatch::none();
  }
  // The matched key arriving again while down is the system's auto-repeat.
  if (matcher.pending == u) return ShortcutMatch::swallow();
  const std::uint8_t bits = matcher.held_modifiers();
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    if (shortcuts[i].key == u && shortcuts[i].modifiers == bits) {
      matcher.pending = u;
      return ShortcutMatch::matched(i);
    }
  }
  return ShortcutMatch::none();
}

}  // namespace velkaro::core
