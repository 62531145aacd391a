#include "core/platform/windows/hide_position.hpp"

namespace velkaro::core::platform::windows {

namespace {

bool outside(std::int32_t v, std::int32_t centre) {
  const std::int64_t low = std::int64_t{centre} - kHideHalfSide;
  const std::int64_t high = std::int64_t{centre} + kHideHalfSide;
  return v < low || v >= high;
}

}  // namespace

bool outside_hide_square(Point cursor, Point centre) {
  return outside(cursor.x, centre.x) || outside(cursor.y, centre.y);
}

}  // namespace velkaro::core::platform::windows
