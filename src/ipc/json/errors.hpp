#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"

// The texts of every reading error. They are shown to users and matched by
// peers' tests, so they are fixed word for word.
namespace velkaro::ipc::json {

// What a reader found where it expected something else, as an error text
// shows it: "null", "boolean `true`", "integer `-3`", "floating point `2.0`",
// "string \"...\"", "sequence", "map".
class Found {
 public:
  static Found null() { return Found("null"); }
  static Found boolean(bool b) { return Found(b ? "boolean `true`" : "boolean `false`"); }
  static Found unsigned_integer(std::uint64_t v);
  static Found signed_integer(std::int64_t v);
  // The integer 0 written with a minus sign.
  static Found negative_zero() { return Found("integer `-0`"); }
  static Found floating(double v);
  static Found string(std::string_view text);
  static Found sequence() { return Found("sequence"); }
  static Found map() { return Found("map"); }
  static Found of(const Value& v);

  const std::string& text() const { return text_; }

 private:
  explicit Found(std::string t) : text_(std::move(t)) {}
  std::string text_;
};

// Appends text taken from the input so that it cannot break out of the error
// line: quotes and backslashes get a backslash, tab, line feed and carriage
// return become \t \n \r, other control characters (C0, DEL, C1) become
// \u{XX}. Everything printable stays as it is.
void append_echoed(std::string& out, std::string_view text);

std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `x`, expected `a` or `b`" with the alternatives in order.
std::string unknown_variant(std::string_view tag, std::span<const std::string_view> alternatives);
// "invalid length {len}, expected struct {type} with {n} elements".
std::string invalid_length_struct(std::size_t position, std::string_view struct_text,
                                  std::size_t fields);
// "invalid length {len}, expected {n} elements in sequence".
std::string invalid_length_sequence(std::size_t len, std::size_t expected);

// Syntax errors of the text reader.
namespace syntax {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace syntax

}  // namespace velkaro::ipc::json
