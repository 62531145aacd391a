#include "ipc/json/value.hpp"

#include <bit>

namespace velkaro::ipc::json {

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kNull:
      return true;
    case Value::Kind::kBool:
      return a.as_bool() == b.as_bool();
    case Value::Kind::kUnsigned:
      return a.as_unsigned() == b.as_unsigned();
    case Value::Kind::kSigned:
      return a.as_signed() == b.as_signed();
    case Value::Kind::kFloat:
      return std::bit_cast<std::uint64_t>(a.as_float()) ==
             std::bit_cast<std::uint64_t>(b.as_float());
    case Value::Kind::kString:
      return a.as_string() == b.as_string();
    case Value::Kind::kArray:
      return a.as_array() == b.as_array();
    case Value::Kind::kObject:
      return a.as_object() == b.as_object();
  }
  return false;
}

}  // namespace velkaro::ipc::json
