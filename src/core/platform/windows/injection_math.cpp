#include "core/platform/windows/injection_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/platform/hid_table.hpp"

namespace velkaro::core::platform::windows {

namespace {

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<ScanInput> scan_input_for_usage(std::uint16_t usage, bool key_up) {
  const auto key = hid_key_by_usage(usage);
  if (!key) return std::nullopt;
  const auto scan = windows_scan_code(key->scancode);
  ScanInput input;
  input.scan = scan.scan;
  input.flags = kKeyEventScanCode;
  if (scan.extended) input.flags |= kKeyEventExtended;
  if (key_up) input.flags |= kKeyEventKeyUp;
  return input;
}

std::int32_t wheel_amount(double notches) {
  if (std::isnan(notches)) return 0;
  const double amount = std::trunc(notches * 120.0);
  if (amount >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (amount <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(amount);
}

std::int32_t normalise_absolute(std::int32_t target, std::int32_t origin, std::int32_t extent) {
  const std::int64_t width = extent < 2 ? 1 : extent;
  // From 32-bit operands the product stays far inside 64 bits; the division
  // truncates toward zero.
  const std::int64_t scaled = ((std::int64_t{target} - origin) * 65'536 + width - 1) / width;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 0, 65'535));
}

Point offset_point(Point base, std::int32_t dx, std::int32_t dy) {
  return {saturate(std::int64_t{base.x} + dx), saturate(std::int64_t{base.y} + dy)};
}

Point clamp_into(Point p, const Rect& display) {
  // An empty rectangle keeps the point at its left/top edge.
  const std::int64_t last_x = std::max<std::int64_t>(display.left, std::int64_t{display.right} - 1);
  const std::int64_t last_y = std::max<std::int64_t>(display.top, std::int64_t{display.bottom} - 1);
  return {static_cast<std::int32_t>(std::clamp<std::int64_t>(p.x, display.left, last_x)),
          static_cast<std::int32_t>(std::clamp<std::int64_t>(p.y, display.top, last_y))};
}

}  // namespace velkaro::core::platform::windows
