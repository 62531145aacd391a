#pragma once

// One display attached to this machine, as the platform lists it.

#include <cstdint>
#include <optional>
#include <string>

namespace velkaro::core::platform {

struct PlatformMonitor {
  std::string id;    // stable identifier of the display
  std::string name;  // short name shown to the user
  std::optional<std::string> device_name;
  double scale = 1.0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_primary = false;
  friend bool operator==(const PlatformMonitor&, const PlatformMonitor&) = default;
};

}  // namespace velkaro::core::platform
