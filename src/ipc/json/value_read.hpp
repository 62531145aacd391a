#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "ipc/json/errors.hpp"
#include "ipc/json/value.hpp"
#include "runtime/result.hpp"

// Typed reading from a value tree. Errors carry no position (the tree has
// none); their texts are those of errors.hpp.
namespace velkaro::ipc::json {

Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);
// Any number; an integer becomes the nearest double.
Result<double> read_f64(const Value& v);

// A JSON integer within Int's range; `expected` names the type ("u16").
template <typename Int>
Result<Int> read_integer(const Value& v, std::string_view expected) {
  switch (v.kind()) {
    case Value::Kind::kUnsigned:
      if (v.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return fail(invalid_value(Found::unsigned_integer(v.as_unsigned()), expected));
      }
      return static_cast<Int>(v.as_unsigned());
    case Value::Kind::kSigned:
      if constexpr (std::is_unsigned_v<Int>) {
        return fail(invalid_value(Found::signed_integer(v.as_signed()), expected));
      } else {
        if (v.as_signed() < std::numeric_limits<Int>::min()) {
          return fail(invalid_value(Found::signed_integer(v.as_signed()), expected));
        }
        return static_cast<Int>(v.as_signed());
      }
    default:
      return fail(invalid_type(Found::of(v), expected));
  }
}

// Room to reserve for `announced` entries of `entry_size` bytes: never more
// than fits in 1 MiB, however many the input announces.
inline std::size_t cautious_reserve(std::size_t announced, std::size_t entry_size) {
  constexpr std::size_t kMaxBytes = 1024 * 1024;
  std::size_t cap = kMaxBytes / (entry_size ? entry_size : 1);
  return announced < cap ? announced : cap;
}

}  // namespace velkaro::ipc::json
