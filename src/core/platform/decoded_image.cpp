#include "core/platform/decoded_image.hpp"

namespace velkaro::core::platform {

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  // Either side alone over the limit also keeps the product from wrapping.
  if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
    return fail("clipboard image is too large");
  return {};
}

}  // namespace velkaro::core::platform
