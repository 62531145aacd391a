#include "ipc/json/text_reader.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "runtime/utf8.hpp"

namespace velkaro::ipc::json {

namespace {

using std::unexpected;

// 1 for bytes that end a plain run inside a string: '"', '\\', controls and
// everything beyond ASCII (checked as UTF-8).
constexpr std::array<std::uint8_t, 256> kStringStop = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = 1;
  for (int i = 0x80; i < 0x100; ++i) t[i] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Found Number::found() const {
  switch (kind) {
    case Kind::kUnsigned:
      if (negative) return Found::negative_zero();
      return Found::unsigned_integer(u);
    case Kind::kSigned:
      return Found::signed_integer(i);
    case Kind::kFloat:
      break;
  }
  return Found::floating(f);
}

Value Number::to_value() const {
  switch (kind) {
    case Kind::kUnsigned:
      return Value::unsigned_integer(u);
    case Kind::kSigned:
      return Value::signed_integer(i);
    case Kind::kFloat:
      break;
  }
  return Value::floating(f);
}

Error TextReader::position_error(std::string_view message, std::size_t prefix) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < prefix; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string t(message);
  t += " at line ";
  t += std::to_string(line);
  t += " column ";
  t += std::to_string(prefix - line_start);
  return Error(std::move(t));
}

Error TextReader::error_here(std::string_view message) const {
  return position_error(message, pos_);
}

Error TextReader::error_next(std::string_view message) const {
  return position_error(message, pos_ < text_.size() ? pos_ + 1 : pos_);
}

Result<void> TextReader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return unexpected(error_here(syntax::kEofValue));
    char c = text_[pos_++];
    if (c != expected) return unexpected(error_here(syntax::kExpectedIdent));
  }
  return {};
}

Result<Number> TextReader::parse_number() {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return unexpected(error_here(syntax::kEofValue));
  char c = text_[pos_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  if (c == '0') {
    if (pos_ < text_.size() && is_digit(text_[pos_])) {
      return unexpected(error_next(syntax::kInvalidNumber));
    }
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        // Beyond 64 bits: the rest is read as a double.
        is_float = true;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        break;
      }
      significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return unexpected(error_here(syntax::kInvalidNumber));
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= text_.size()) return unexpected(error_next(syntax::kEofValue));
    if (!is_digit(text_[pos_])) return unexpected(error_next(syntax::kInvalidNumber));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return unexpected(error_here(syntax::kEofValue));
    if (!is_digit(text_[pos_++])) return unexpected(error_here(syntax::kInvalidNumber));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  Number n;
  n.negative = negative;
  if (!is_float) {
    if (!negative || significand == 0) {
      // -0 has no fraction and no exponent, so it is the integer 0.
      n.kind = Number::Kind::kUnsigned;
      n.u = significand;
      return n;
    }
    if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      n.kind = Number::Kind::kSigned;
      n.i = significand == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                ? std::numeric_limits<std::int64_t>::min()
                : -static_cast<std::int64_t>(significand);
      return n;
    }
    // Integers below -2^63 are doubles.
  }
  n.kind = Number::Kind::kFloat;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  auto r = std::from_chars(first, last, n.f);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal order of the first non-zero
    // digit: the text is well-formed, so this only needs the digits and the
    // exponent (saturated).
    const char* p = first + (negative ? 1 : 0);
    long long int_digits = 0;
    long long lead = -1;
    long long index = 0;
    bool in_fraction = false;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        in_fraction = true;
        continue;
      }
      if (!in_fraction) ++int_digits;
      if (lead < 0 && *p != '0') lead = index;
      ++index;
    }
    long long exponent = 0;
    if (p < last) {
      ++p;
      bool exp_negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p < last; ++p) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
      }
      if (exp_negative) exponent = -exponent;
    }
    long long order = int_digits - lead - 1 + exponent;
    if (order > 0) return unexpected(error_here(syntax::kNumberOutOfRange));
    n.f = negative ? -0.0 : 0.0;
  } else if (std::isinf(n.f)) {
    return unexpected(error_here(syntax::kNumberOutOfRange));
  }
  return n;
}

Result<std::uint16_t> TextReader::hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return unexpected(error_here(syntax::kEofString));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(text_[pos_++]);
    // The escape breaks off before its four hexadecimal digits.
    if (v < 0) return unexpected(error_here(syntax::kUnexpectedEndOfHexEscape));
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return n;
}

Result<void> TextReader::escape(std::string& scratch) {
  if (pos_ >= text_.size()) return unexpected(error_here(syntax::kEofString));
  char c = text_[pos_++];
  switch (c) {
    case '"':
      scratch.push_back('"');
      return {};
    case '\\':
      scratch.push_back('\\');
      return {};
    case '/':
      scratch.push_back('/');
      return {};
    case 'b':
      scratch.push_back('\b');
      return {};
    case 'f':
      scratch.push_back('\f');
      return {};
    case 'n':
      scratch.push_back('\n');
      return {};
    case 'r':
      scratch.push_back('\r');
      return {};
    case 't':
      scratch.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return unexpected(error_here(syntax::kInvalidEscape));
  }
  auto first = hex4();
  if (!first) return unexpected(std::move(first.error()));
  std::uint32_t n1 = *first;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return unexpected(error_here(syntax::kLoneLeadingSurrogate));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    runtime::append_utf8(scratch, n1);
    return {};
  }
  // A leading surrogate must be followed by `\u` and a trailing one.
  for (char expected : std::string_view("\\u")) {
    if (pos_ >= text_.size()) return unexpected(error_here(syntax::kEofString));
    if (text_[pos_++] != expected) {
      return unexpected(error_here(syntax::kUnexpectedEndOfHexEscape));
    }
  }
  auto second = hex4();
  if (!second) return unexpected(std::move(second.error()));
  std::uint32_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return unexpected(error_here(syntax::kLoneLeadingSurrogate));
  runtime::append_utf8(scratch, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return {};
}

Result<std::string_view> TextReader::parse_string(std::string& scratch) {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  bool copied = false;
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t run = pos_;
  for (;;) {
    while (pos_ < size && !kStringStop[static_cast<unsigned char>(data[pos_])]) ++pos_;
    if (pos_ >= size) return unexpected(error_here(syntax::kEofString));
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      if (!copied) {
        ++pos_;
        return std::string_view(data + start, pos_ - 1 - start);
      }
      scratch.append(data + run, pos_ - run);
      ++pos_;
      return std::string_view(scratch);
    }
    if (c == '\\') {
      if (!copied) {
        scratch.clear();
        copied = true;
      }
      scratch.append(data + run, pos_ - run);
      ++pos_;
      if (auto e = escape(scratch); !e) return unexpected(std::move(e.error()));
      run = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return unexpected(error_here(syntax::kControlCharacter));
    }
    // A UTF-8 sequence beyond ASCII.
    const auto step = runtime::decode_utf8(text_.substr(pos_));
    if (step.status == runtime::Utf8Step::Status::kTruncated) {
      pos_ = size;
      return unexpected(error_here(syntax::kEofString));
    }
    if (!step.valid()) {
      pos_ += step.fault_at + 1;
      return unexpected(error_here(syntax::kInvalidCodePoint));
    }
    pos_ += step.length;
  }
}

Result<void> TextReader::open_container() {
  if (--remaining_depth_ == 0) return unexpected(error_next(syntax::kRecursionLimit));
  ++pos_;
  return {};
}

Result<bool> TextReader::next_key(bool& first, std::string& scratch, std::string_view& key) {
  int c = peek();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c < 0) {
    return unexpected(error_next(syntax::kEofObject));
  } else if (first) {
    first = false;
  } else {
    return unexpected(error_next(syntax::kExpectedObjectCommaOrEnd));
  }
  if (c == '"') {
    auto s = parse_string(scratch);
    if (!s) return unexpected(std::move(s.error()));
    key = *s;
    return true;
  }
  if (c == '}') return unexpected(error_next(syntax::kTrailingComma));
  if (c < 0) return unexpected(error_next(syntax::kEofValue));
  return unexpected(error_next(syntax::kKeyMustBeString));
}

Result<void> TextReader::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c < 0) return unexpected(error_next(syntax::kEofObject));
  return unexpected(error_next(syntax::kExpectedColon));
}

Result<void> TextReader::close_object() {
  int c = peek();
  if (c == '}') {
    ++pos_;
    ++remaining_depth_;
    return {};
  }
  if (c == ',') return unexpected(error_next(syntax::kTrailingComma));
  if (c < 0) return unexpected(error_next(syntax::kEofObject));
  return unexpected(error_next(syntax::kTrailingCharacters));
}

Result<bool> TextReader::next_element(bool& first) {
  int c = peek();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c < 0) {
    return unexpected(error_next(syntax::kEofList));
  } else if (first) {
    first = false;
  } else {
    return unexpected(error_next(syntax::kExpectedListCommaOrEnd));
  }
  if (c == ']') return unexpected(error_next(syntax::kTrailingComma));
  if (c < 0) return unexpected(error_next(syntax::kEofValue));
  return true;
}

Result<void> TextReader::close_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (peek() == ']') return unexpected(error_next(syntax::kTrailingComma));
    return unexpected(error_next(syntax::kTrailingCharacters));
  }
  if (c < 0) return unexpected(error_next(syntax::kEofList));
  return unexpected(error_next(syntax::kTrailingCharacters));
}

Error TextReader::container_error(std::string_view message, char close) {
  if (peek() == static_cast<unsigned char>(close)) ++pos_;
  return error_here(message);
}

template <bool kStore>
Result<void> TextReader::any(Value* out) {
  int c = peek();
  switch (c) {
    case -1:
      return unexpected(error_next(syntax::kEofValue));
    case 'n':
      ++pos_;
      if (auto e = ident("ull"); !e) return e;
      if constexpr (kStore) *out = Value::null();
      return {};
    case 't':
      ++pos_;
      if (auto e = ident("rue"); !e) return e;
      if constexpr (kStore) *out = Value::boolean(true);
      return {};
    case 'f':
      ++pos_;
      if (auto e = ident("alse"); !e) return e;
      if constexpr (kStore) *out = Value::boolean(false);
      return {};
    case '"': {
      std::string scratch;
      auto s = parse_string(scratch);
      if (!s) return unexpected(std::move(s.error()));
      if constexpr (kStore) {
        if (s->data() == scratch.data()) {
          *out = Value::string(std::move(scratch));
        } else {
          *out = Value::string(std::string(*s));
        }
      }
      return {};
    }
    case '[': {
      if (auto e = open_container(); !e) return e;
      Value::Array elements;
      bool first = true;
      for (;;) {
        auto more = next_element(first);
        if (!more) return unexpected(std::move(more.error()));
        if (!*more) break;
        if constexpr (kStore) {
          elements.emplace_back();
          if (auto e = any<true>(&elements.back()); !e) return e;
        } else {
          if (auto e = any<false>(nullptr); !e) return e;
        }
      }
      if (auto e = close_array(); !e) return e;
      if constexpr (kStore) *out = Value::array(std::move(elements));
      return {};
    }
    case '{': {
      if (auto e = open_container(); !e) return e;
      Value::Object members;
      bool first = true;
      std::string scratch;
      for (;;) {
        std::string_view key;
        auto more = next_key(first, scratch, key);
        if (!more) return unexpected(std::move(more.error()));
        if (!*more) break;
        if constexpr (kStore) members.push_back(Member{std::string(key), Value()});
        if (auto e = colon(); !e) return e;
        if constexpr (kStore) {
          if (auto e = any<true>(&members.back().value); !e) return e;
        } else {
          if (auto e = any<false>(nullptr); !e) return e;
        }
      }
      if (auto e = close_object(); !e) return e;
      if constexpr (kStore) *out = Value::object(std::move(members));
      return {};
    }
    default:
      break;
  }
  if (c == '-' || is_digit(c)) {
    auto n = parse_number();
    if (!n) return unexpected(std::move(n.error()));
    if constexpr (kStore) *out = n->to_value();
    return {};
  }
  return unexpected(error_next(syntax::kExpectedValue));
}

Result<Value> TextReader::parse_value() {
  Value v;
  if (auto e = any<true>(&v); !e) return unexpected(std::move(e.error()));
  return v;
}

Result<void> TextReader::skip_value() { return any<false>(nullptr); }

Result<void> TextReader::finish() {
  if (peek() >= 0) return unexpected(error_next(syntax::kTrailingCharacters));
  return {};
}

Error TextReader::invalid_type_next(std::string_view expected) {
  int c = peek();
  switch (c) {
    case 'n':
      ++pos_;
      if (auto e = ident("ull"); !e) return std::move(e.error());
      return error_here(invalid_type(Found::null(), expected));
    case 't':
      ++pos_;
      if (auto e = ident("rue"); !e) return std::move(e.error());
      return error_here(invalid_type(Found::boolean(true), expected));
    case 'f':
      ++pos_;
      if (auto e = ident("alse"); !e) return std::move(e.error());
      return error_here(invalid_type(Found::boolean(false), expected));
    case '"': {
      std::string scratch;
      auto s = parse_string(scratch);
      if (!s) return std::move(s.error());
      return error_here(invalid_type(Found::string(*s), expected));
    }
    case '[':
      return error_here(invalid_type(Found::sequence(), expected));
    case '{':
      return error_here(invalid_type(Found::map(), expected));
    default:
      break;
  }
  if (c == '-' || is_digit(c)) {
    auto n = parse_number();
    if (!n) return std::move(n.error());
    return error_here(invalid_type(n->found(), expected));
  }
  if (c < 0) return error_next(syntax::kEofValue);
  return error_next(syntax::kExpectedValue);
}

Result<bool> TextReader::read_bool() {
  int c = peek();
  if (c == 't') {
    ++pos_;
    if (auto e = ident("rue"); !e) return unexpected(std::move(e.error()));
    return true;
  }
  if (c == 'f') {
    ++pos_;
    if (auto e = ident("alse"); !e) return unexpected(std::move(e.error()));
    return false;
  }
  return unexpected(invalid_type_next("a boolean"));
}

Result<std::string> TextReader::read_string() {
  int c = peek();
  if (c != '"') return unexpected(invalid_type_next("a string"));
  std::string scratch;
  auto s = parse_string(scratch);
  if (!s) return unexpected(std::move(s.error()));
  if (s->data() == scratch.data()) return scratch;
  return std::string(*s);
}

Result<double> TextReader::read_f64() {
  int c = peek();
  if (c < 0) return unexpected(error_next(syntax::kEofValue));
  if (c != '-' && !is_digit(c)) return unexpected(invalid_type_next("f64"));
  auto n = parse_number();
  if (!n) return unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::kUnsigned:
      return n->negative ? -0.0 : static_cast<double>(n->u);
    case Number::Kind::kSigned:
      return static_cast<double>(n->i);
    case Number::Kind::kFloat:
      break;
  }
  return n->f;
}

Result<bool> TextReader::read_null() {
  int c = peek();
  if (c < 0) return unexpected(error_next(syntax::kEofValue));
  if (c != 'n') return false;
  ++pos_;
  if (auto e = ident("ull"); !e) return unexpected(std::move(e.error()));
  return true;
}

Result<Value> parse_json(std::string_view text) {
  TextReader reader(text);
  auto v = reader.parse_value();
  if (!v) return v;
  if (auto e = reader.finish(); !e) return unexpected(std::move(e.error()));
  return v;
}

}  // namespace velkaro::ipc::json
