#include "core/platform/decoded_image.hpp"

namespace velkaro::core::platform {

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  // Divided rather than multiplied, so that no product can wrap.
  if (width != 0 && height > kMaxImagePixels / width) return fail("clipboard image is too large");
  return {};
}

}  // namespace velkaro::core::platform
