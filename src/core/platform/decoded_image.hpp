#pragma once

// An image as the clipboard layers hand it around: 8-bit red, green, blue
// and alpha a pixel, rows top first, width × 4 bytes a row. The size limit
// that every source of pixels checks before it allocates lives here too.

#include <cstdint>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::core::platform {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

// The most pixels an image may have, from any source: 2^28 (1 GiB of RGBA).
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// Fails with "clipboard image is too large" when width × height is over
// kMaxImagePixels; call it before allocating anything for the pixels.
Result<void> check_image_size(std::uint64_t width, std::uint64_t height);

}  // namespace velkaro::core::platform
