#include "ipc/json/errors.hpp"

#include "ipc/json/number_format.hpp"

namespace velkaro::ipc::json {

Found Found::unsigned_integer(std::uint64_t v) {
  std::string t = "integer `";
  append_unsigned(t, v);
  t += '`';
  return Found(std::move(t));
}

Found Found::signed_integer(std::int64_t v) {
  std::string t = "integer `";
  append_signed(t, v);
  t += '`';
  return Found(std::move(t));
}

Found Found::floating(double v) {
  std::string t = "floating point `";
  append_f64(t, v);
  t += '`';
  return Found(std::move(t));
}

Found Found::string(std::string_view text) {
  std::string t = "string \"";
  append_echoed(t, text);
  t += '"';
  return Found(std::move(t));
}

Found Found::of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return null();
    case Value::Kind::kBool:
      return boolean(v.as_bool());
    case Value::Kind::kUnsigned:
      return unsigned_integer(v.as_unsigned());
    case Value::Kind::kSigned:
      return signed_integer(v.as_signed());
    case Value::Kind::kFloat:
      return floating(v.as_float());
    case Value::Kind::kString:
      return string(v.as_string());
    case Value::Kind::kArray:
      return sequence();
    case Value::Kind::kObject:
      return map();
  }
  return null();
}

void append_echoed(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](unsigned code) {
    out += "\\u{";
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
    out += '}';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls (ESC-less terminal sequences).
      escape(static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string invalid_type(const Found& found, std::string_view expected) {
  std::string t = "invalid type: ";
  t += found.text();
  t += ", expected ";
  t += expected;
  return t;
}

std::string invalid_value(const Found& found, std::string_view expected) {
  std::string t = "invalid value: ";
  t += found.text();
  t += ", expected ";
  t += expected;
  return t;
}

std::string missing_field(std::string_view name) {
  std::string t = "missing field `";
  t += name;
  t += '`';
  return t;
}

std::string duplicate_field(std::string_view name) {
  std::string t = "duplicate field `";
  t += name;
  t += '`';
  return t;
}

std::string unknown_variant(std::string_view tag, std::span<const std::string_view> alternatives) {
  std::string t = "unknown variant `";
  append_echoed(t, tag);
  t += "`, expected ";
  if (alternatives.empty()) {
    t += "there are no variants";
  } else if (alternatives.size() == 1) {
    t += '`';
    t += alternatives[0];
    t += '`';
  } else if (alternatives.size() == 2) {
    t += '`';
    t += alternatives[0];
    t += "` or `";
    t += alternatives[1];
    t += '`';
  } else {
    t += "one of ";
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      if (i) t += ", ";
      t += '`';
      t += alternatives[i];
      t += '`';
    }
  }
  return t;
}

std::string invalid_length_struct(std::size_t position, std::string_view struct_text,
                                  std::size_t fields) {
  std::string t = "invalid length ";
  append_unsigned(t, position);
  t += ", expected ";
  t += struct_text;
  t += " with ";
  append_unsigned(t, fields);
  t += fields == 1 ? " element" : " elements";
  return t;
}

std::string invalid_length_sequence(std::size_t len, std::size_t expected) {
  std::string t = "invalid length ";
  append_unsigned(t, len);
  t += ", expected ";
  append_unsigned(t, expected);
  t += expected == 1 ? " element in sequence" : " elements in sequence";
  return t;
}

}  // namespace velkaro::ipc::json
