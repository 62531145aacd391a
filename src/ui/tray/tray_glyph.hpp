#pragma once

// The tray's glyph: the program's logo, 64 × 64, recoloured by state and
// shrunk to the side the notification area wants.

#include <cstdint>
#include <span>

#include "runtime/result.hpp"
#include "ui/shell/tray_content.hpp"
#include "ui/tray/tray_view.hpp"

namespace velkaro::ui::tray {

inline constexpr std::uint32_t kGlyphSide = 64;

// The logo as a PNG, built into the program.
std::span<const std::uint8_t> tray_glyph_png();

// The glyph of `state` at `side` pixels (at least 16; a side of 64 or more
// keeps the picture at 64). State 1 is grey, 2 the logo's own colours, any
// other state the logo with a light-blue badge at the lower right. Fails
// only when the built-in picture cannot be read.
Result<shell::TrayPicture> render_tray_glyph(TrayGlyphState state, std::uint32_t side);

// The same steps on any square RGBA picture, for the tests.
shell::TrayPicture recolour_glyph(shell::TrayPicture picture, TrayGlyphState state);
shell::TrayPicture shrink_glyph(const shell::TrayPicture& picture, std::uint32_t side);

}  // namespace velkaro::ui::tray
