#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/number_format.hpp"
#include "ipc/json/value.hpp"

namespace velkaro::ipc::json {

// Appends a JSON string (quotes included) with the fixed escaping: `\"`, `\\`,
// `\b \t \n \f \r`, `\u00xx` for other bytes below 0x20, every other byte as is.
void append_quoted(std::string& out, std::string_view text);

// Writes one JSON text into a growable buffer. Commas, and in the indented
// style line breaks and indentation (two spaces a level, ": " after keys),
// are placed by the writer, so callers only open and close containers, name
// keys and write values. Writing cannot fail.
//
//   Writer w(out);
//   w.begin_object();
//   w.key("id");  w.string("a");
//   w.key("list"); w.begin_array(); w.unsigned_integer(1); w.end_array();
//   w.end_object();                                  // {"id":"a","list":[1]}
class Writer {
 public:
  enum class Style : std::uint8_t { kCompact, kIndented };

  explicit Writer(std::string& out, Style style = Style::kCompact) : out_(out), style_(style) {
    open_.reserve(16);
  }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A member's key; the next value written is its value.
  void key(std::string_view name);

  void null() {
    element();
    out_.append("null");
  }
  void boolean(bool b) {
    element();
    out_.append(b ? "true" : "false");
  }
  void unsigned_integer(std::uint64_t v) {
    element();
    append_unsigned(out_, v);
  }
  void signed_integer(std::int64_t v) {
    element();
    append_signed(out_, v);
  }
  void f64(double v) {
    element();
    append_f64(out_, v);
  }
  void string(std::string_view s) {
    element();
    append_quoted(out_, s);
  }
  void value(const Value& v);

  // Appends text that is already a complete JSON value.
  void raw(std::string_view json) {
    element();
    out_.append(json);
  }

  std::string& buffer() { return out_; }

 private:
  // Separator before an element of an array (or the top-level value); after a
  // key the value follows directly.
  void element() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    separate();
  }
  void separate();
  void open(char c);
  void close(char c);
  void newline(std::size_t depth);

  std::string& out_;
  Style style_;
  bool after_key_ = false;
  bool first_ = true;       // nothing written yet in the innermost open container
  std::vector<bool> open_;  // the `first_` flags of the enclosing containers
};

// Compact text of a value tree.
std::string to_compact(const Value& v);

}  // namespace velkaro::ipc::json
