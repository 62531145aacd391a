#pragma once

// Device-independent bitmaps as the Windows clipboard holds them (CF_DIB
// with a BITMAPINFOHEADER, CF_DIBV5 with a BITMAPV5HEADER), read into and
// built from 8-bit RGBA pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/platform/decoded_image.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform {

inline constexpr std::uint32_t kBitmapV5HeaderSize = 124;

// Reads a packed DIB: any header of 40 bytes or more, BI_RGB at 24 or 32
// bits, BI_BITFIELDS at 32 bits, rows bottom-up (positive height) or
// top-down. A 32-bit image whose alpha is 0 everywhere is opaque: programs
// that ignore alpha leave it at 0. Nothing for any other layout or a block
// shorter than its header announces; the error "clipboard image is too
// large" for more pixels than the limit, before allocating.
Result<std::optional<DecodedImage>> read_dib(std::span<const std::uint8_t> block);

// A CF_DIBV5 block: the 124-byte header (BI_BITFIELDS, 32 bits, sRGB,
// positive height) and the rows from the last to the first, each pixel as
// blue, green, red, alpha.
std::vector<std::uint8_t> build_dibv5(const DecodedImage& image);

}  // namespace velkaro::core::platform
