#pragma once

// One display's record, made from what the system says about it: its
// device name, its device-interface_path path, its rectangle, its dots per inch
// and whether it is the primary display.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform_monitor.hpp"
#include "core/platform/windows/injection_math.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform::windows {

// The longest texts the system's fixed-size fields hold, in UTF-16 units.
inline constexpr std::size_t kDeviceNameUnits = 32;
inline constexpr std::size_t kInterfacePathUnits = 128;

struct MonitorFacts {
  std::u16string_view device_name;                    // the field as the system filled it
  std::optional<std::u16string_view> interface_path;  // none: the device query failed
  Rect rect;
  std::optional<std::uint32_t> dpi_x;  // none: the query failed
  bool primary = false;
};

// A fixed-size UTF-16 field as text: cut at the first zero unit and at
// `max_units`, unpaired surrogates replaced by U+FFFD.
std::string field_text(std::u16string_view field, std::size_t max_units);

// The device name without every leading "\\.\" (DISPLAY1).
std::string display_short_name(std::string_view device_name);

// Effective dots per inch over 96; 1.0 for none or 0.
double scale_of_dpi(std::optional<std::uint32_t> dpi_x);

PlatformMonitor monitor_record(const MonitorFacts& facts);

// The list as enumeration returns it: an error when it is empty.
Result<std::vector<PlatformMonitor>> listed_monitors(std::vector<PlatformMonitor> monitors);

}  // namespace velkaro::core::platform::windows
