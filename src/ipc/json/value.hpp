#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velkaro::ipc::json {

struct Member;

// One parsed JSON value. Integers keep their sign class (a non-negative
// integer is `unsigned`, a negative one `signed`), numbers with a fraction or
// an exponent and integers beyond 64 bits are `float`. Objects keep their
// members in document order, repeated keys included.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kUnsigned,
    kSigned,
    kFloat,
    kString,
    kArray,
    kObject
  };

  // Special members are defined where `Member` is complete, so the storage
  // of an object is only instantiated then.
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value unsigned_integer(std::uint64_t v);
  static Value signed_integer(std::int64_t v);
  static Value floating(double v);
  static Value string(std::string s);
  static Value array(Array a);
  static Value object(Object o);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Accessors; each is valid only for its kind.
  bool as_bool() const { return std::get<1>(v_); }
  std::uint64_t as_unsigned() const { return std::get<2>(v_); }
  std::int64_t as_signed() const { return std::get<3>(v_); }
  double as_float() const { return std::get<4>(v_); }
  const std::string& as_string() const { return std::get<5>(v_); }
  std::string& as_string() { return std::get<5>(v_); }
  const Array& as_array() const { return std::get<6>(v_); }
  Array& as_array() { return std::get<6>(v_); }
  const Object& as_object() const { return std::get<7>(v_); }
  Object& as_object() { return std::get<7>(v_); }

  friend bool operator==(const Value&, const Value&);

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  explicit Value(Storage v);
  Storage v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::~Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::Value(Storage v) : v_(std::move(v)) {}
inline Value Value::boolean(bool b) { return Value(Storage(std::in_place_index<1>, b)); }
inline Value Value::unsigned_integer(std::uint64_t v) {
  return Value(Storage(std::in_place_index<2>, v));
}
inline Value Value::signed_integer(std::int64_t v) {
  return Value(Storage(std::in_place_index<3>, v));
}
inline Value Value::floating(double v) { return Value(Storage(std::in_place_index<4>, v)); }
inline Value Value::string(std::string s) {
  return Value(Storage(std::in_place_index<5>, std::move(s)));
}
inline Value Value::array(Array a) { return Value(Storage(std::in_place_index<6>, std::move(a))); }
inline Value Value::object(Object o) {
  return Value(Storage(std::in_place_index<7>, std::move(o)));
}

// Bitwise equality for floats (so -0.0 differs from 0.0 and NaN equals itself),
// members compared in order.
bool operator==(const Value& a, const Value& b);

}  // namespace velkaro::ipc::json
