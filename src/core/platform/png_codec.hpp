#pragma once

// PNG images for the clipboard, through libspng.

#include <cstdint>
#include <span>
#include <vector>

#include "core/platform/decoded_image.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform {

// Decodes the first image of `png` as 8-bit RGBA: palettes and grey levels
// below 8 bits become 8-bit channels, a transparency chunk becomes alpha,
// 16-bit channels are cut to 8 bits. Fails with "clipboard image is not
// <width>x<height>" when the image's size differs from the announced one,
// with "clipboard image is too large" when either size is over the pixel
// limit (checked before anything is allocated), else with the decoder's text.
Result<DecodedImage> decode_png_rgba(std::span<const std::uint8_t> png, std::uint32_t width,
                                     std::uint32_t height);

// The same for a PNG of any size (within the pixel limit), such as one that
// another program put on the clipboard.
Result<DecodedImage> decode_png_image(std::span<const std::uint8_t> png);

// Encodes the pixels as an 8-bit RGBA PNG with the encoder's default
// compression and filters: the same pixels always give the same bytes.
Result<std::vector<std::uint8_t>> encode_png_rgba(const DecodedImage& image);

}  // namespace velkaro::core::platform
