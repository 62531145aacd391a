#pragma once

// The tray picture as Windows wants an icon: a 32-bit top-down DIB of
// blue, green, red and alpha bytes (straight alpha, as icons keep it).

#include <windows.h>

#include <cstdint>
#include <vector>

#include "runtime/result.hpp"
#include "ui/shell/tray_content.hpp"

namespace velkaro::ui::shell::windows {

// The picture's pixels in the DIB's byte order, rows top to bottom. Empty
// when the picture's bytes do not match its side.
std::vector<std::uint8_t> dib_pixels(const TrayPicture& picture);

// An icon of the picture's side made from those pixels; the caller destroys
// it. Fails for an empty or malformed picture and with the system's reason.
Result<HICON> icon_from_picture(const TrayPicture& picture);

}  // namespace velkaro::ui::shell::windows
