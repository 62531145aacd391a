#pragma once

// The texts of the notification area: fixed UTF-16 fields ended by a NUL,
// the tooltip of 128 units, a balloon's title of 64 and its body of 256.
// Texts from other machines reach them, so they are cut to fit, never
// split inside a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace velkaro::ui::shell::windows {

inline constexpr std::size_t kTooltipUnits = 127;
inline constexpr std::size_t kBalloonTitleUnits = 63;
inline constexpr std::size_t kBalloonBodyUnits = 255;

// `text` (UTF-8; broken bytes become U+FFFD) as UTF-16 of at most
// `max_units` units: a character of two units (a surrogate pair) that would
// not fit whole is left out whole.
std::u16string utf16_cut(std::string_view text, std::size_t max_units);

}  // namespace velkaro::ui::shell::windows
