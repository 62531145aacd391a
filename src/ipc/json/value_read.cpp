#include "ipc/json/value_read.hpp"

namespace velkaro::ipc::json {

Result<bool> read_bool(const Value& v) {
  if (v.kind() == Value::Kind::kBool) return v.as_bool();
  return fail(invalid_type(Found::of(v), "a boolean"));
}

Result<std::string> read_string(const Value& v) {
  if (v.kind() == Value::Kind::kString) return v.as_string();
  return fail(invalid_type(Found::of(v), "a string"));
}

Result<double> read_f64(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kUnsigned:
      return static_cast<double>(v.as_unsigned());
    case Value::Kind::kSigned:
      return static_cast<double>(v.as_signed());
    case Value::Kind::kFloat:
      return v.as_float();
    default:
      return fail(invalid_type(Found::of(v), "f64"));
  }
}

}  // namespace velkaro::ipc::json
