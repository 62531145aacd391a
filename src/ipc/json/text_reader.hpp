#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "ipc/json/errors.hpp"
#include "ipc/json/value.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::json {

// A JSON number as the text gives it: a non-negative integer that fits 64
// bits (-0 included), a negative one that fits 64 bits, or anything else as a
// double. `negative` tells whether the text began with a minus sign.
struct Number {
  enum class Kind : std::uint8_t { kUnsigned, kSigned, kFloat } kind = Kind::kUnsigned;
  bool negative = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  Found found() const;
  Value to_value() const;
};

// Walks one JSON text byte by byte (UTF-8, RFC 8259) and reports every fault
// with its place: " at line L column C", where C counts the bytes of that line
// up to and including the byte at which the fault was found.
//
// Two places are used: errors about a byte that cannot stand where it stands
// are reported at that (peeked, not yet consumed) byte; errors about a complete
// token are reported at its last consumed byte.
//
// Nesting of arrays and objects is limited to 127 levels, counted over every
// container the reader enters, skipped ones included.
//
// Besides building a value tree (`parse_value`), the reader offers what a
// record reader needs to read straight from the text: typed scalars that fail
// with the "invalid type"/"invalid value" texts, and object and array walking.
class TextReader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips whitespace and returns the next byte without consuming it, or -1 at
  // the end of the text.
  int peek() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  void advance() { ++pos_; }
  std::size_t offset() const { return pos_; }

  // An error placed at the last consumed byte, or at the next byte.
  Error error_here(std::string_view message) const;
  Error error_next(std::string_view message) const;

  // Any value, into a tree or skipped (still checked for well-formedness).
  Result<Value> parse_value();
  Result<void> skip_value();
  // After the top-level value: only whitespace may follow.
  Result<void> finish();

  // Typed reading of the next value. `expected` names the type in errors.
  Result<bool> read_bool();
  Result<std::string> read_string();
  Result<double> read_f64();
  template <typename Int>
  Result<Int> read_integer(std::string_view expected);
  // Consumes `null` and returns true when it comes next; false otherwise.
  Result<bool> read_null();
  // The "invalid type" error for whatever value comes next (consuming scalars).
  Error invalid_type_next(std::string_view expected);

  // Containers. `open_container` is called when peek() gave '{' or '['.
  Result<void> open_container();
  // The next key of an object, or false at its end ('}' left unconsumed).
  Result<bool> next_key(bool& first, std::string& scratch, std::string_view& key);
  Result<void> colon();
  Result<void> close_object();
  // Walks the members of an object whose `{` has been opened: for each key
  // it reads the colon and hands the key to `member`, which reads the value.
  // Stops before the closing `}`, at the first failure or at the end.
  template <typename F>
  Result<void> for_each_member(F&& member) {
    std::string scratch;
    bool first = true;
    for (;;) {
      std::string_view key_view;
      auto more = next_key(first, scratch, key_view);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      const std::string key(key_view);
      if (auto e = colon(); !e) return e;
      if (auto e = member(key); !e) return e;
    }
  }
  // Whether another element follows in an array (']' left unconsumed).
  Result<bool> next_element(bool& first);
  Result<void> close_array();
  // An error about a container as a whole (a missing or repeated field, a
  // short array): whitespace is passed and a closing `close` consumed first,
  // so the error stands at that bracket.
  Error container_error(std::string_view message, char close);

  Result<Number> parse_number();
  // At an opening quote: the string's text (a view into the input or into
  // `scratch` when it held escapes).
  Result<std::string_view> parse_string(std::string& scratch);

 private:
  template <bool kStore>
  Result<void> any(Value* out);
  Result<void> ident(std::string_view rest);
  Result<void> escape(std::string& scratch);
  Result<std::uint16_t> hex4();
  Error position_error(std::string_view message, std::size_t prefix) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
};

// Parses a whole JSON text into a value tree.
Result<Value> parse_json(std::string_view text);

template <typename Int>
Result<Int> TextReader::read_integer(std::string_view expected) {
  int c = peek();
  if (c < 0) return std::unexpected(error_next(syntax::kEofValue));
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(invalid_type_next(expected));
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::kUnsigned:
      if (n->u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return std::unexpected(error_here(invalid_value(n->found(), expected)));
      }
      return static_cast<Int>(n->u);
    case Number::Kind::kSigned:
      if constexpr (std::is_unsigned_v<Int>) {
        return std::unexpected(error_here(invalid_value(n->found(), expected)));
      } else {
        if (n->i < std::numeric_limits<Int>::min()) {
          return std::unexpected(error_here(invalid_value(n->found(), expected)));
        }
        return static_cast<Int>(n->i);
      }
    case Number::Kind::kFloat:
      break;
  }
  return std::unexpected(error_here(invalid_type(n->found(), expected)));
}

}  // namespace velkaro::ipc::json
