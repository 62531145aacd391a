#pragma once
// The shortcuts as the settings hold them: the topology library's model, and
// the modifier bits under the names the settings file uses.

#include <cstdint>

#include "core/shortcuts/shortcut.hpp"

namespace velkaro::daemon {

using core::Shortcut;
using ShortcutKey = core::KeyUsage;  // a USB HID keyboard usage
using Modifiers = std::uint8_t;

inline constexpr Modifiers kCtrl = core::kModifierCtrl;
inline constexpr Modifiers kAlt = core::kModifierAlt;
inline constexpr Modifiers kShift = core::kModifierShift;
inline constexpr Modifiers kMeta = core::kModifierWin;

}  // namespace velkaro::daemon
