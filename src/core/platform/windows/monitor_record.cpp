#include "core/platform/windows/monitor_record.hpp"

#include <algorithm>

#include "core/platform/platform.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::core::platform::windows {

namespace {

// right - left as an unsigned extent; a reversed rectangle has none.
std::uint32_t extent(std::int32_t low, std::int32_t high) {
  const std::int64_t d = std::int64_t{high} - low;
  return d <= 0 ? 0 : static_cast<std::uint32_t>(d);
}

}  // namespace

std::string field_text(std::u16string_view field, std::size_t max_units) {
  field = field.substr(0, std::min(field.size(), max_units));
  if (const auto zero = field.find(u'\0'); zero != std::u16string_view::npos) {
    field = field.substr(0, zero);
  }
  return runtime::utf16_to_utf8(field);
}

std::string display_short_name(std::string_view device_name) {
  constexpr std::string_view kPrefix = "\\\\.\\";
  while (device_name.starts_with(kPrefix)) device_name.remove_prefix(kPrefix.size());
  return std::string(device_name);
}

double scale_of_dpi(std::optional<std::uint32_t> dpi_x) {
  if (!dpi_x || *dpi_x == 0) return 1.0;
  return *dpi_x / 96.0;
}

PlatformMonitor monitor_record(const MonitorFacts& facts) {
  PlatformMonitor m;
  const std::string device = field_text(facts.device_name, kDeviceNameUnits);
  std::string path;
  if (facts.interface_path) path = field_text(*facts.interface_path, kInterfacePathUnits);
  m.id = path.empty() ? device : path;
  m.name = display_short_name(device);
  m.device_name = device;
  m.scale = scale_of_dpi(facts.dpi_x);
  m.x = facts.rect.left;
  m.y = facts.rect.top;
  m.width = extent(facts.rect.left, facts.rect.right);
  m.height = extent(facts.rect.top, facts.rect.bottom);
  m.is_primary = facts.primary;
  return m;
}

Result<std::vector<PlatformMonitor>> listed_monitors(std::vector<PlatformMonitor> monitors) {
  if (monitors.empty()) return std::unexpected(platform_error("Windows lists no display"));
  return monitors;
}

}  // namespace velkaro::core::platform::windows
