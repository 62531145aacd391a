#include "core/platform/platform.hpp"

namespace velkaro::core::platform {

PlatformFlags& platform_flags() {
  static PlatformFlags flags;
  return flags;
}

Error platform_error(std::string_view text) {
  return Error("Platform error: " + std::string(text));
}

}  // namespace velkaro::core::platform
