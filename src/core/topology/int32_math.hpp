#pragma once

// Explicit 32-bit wrap-around and saturation for layout coordinates, so that
// no coordinate sum relies on signed overflow.

#include <cmath>
#include <cstdint>
#include <limits>

namespace velkaro::core {

constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t saturate_to_i32(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

constexpr std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  return saturate_to_i32(std::int64_t{a} + std::int64_t{b});
}

// A float to i32: below the range gives the least value, above it the
// greatest, NaN gives 0; otherwise the value is truncated.
inline std::int32_t saturate_to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

inline std::uint32_t saturate_to_u32(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Clamps into [lo, hi] but lets a NaN through unchanged, unlike std::clamp
// whose result for NaN depends on the argument order.
inline double clamp_keeping_nan(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace velkaro::core
