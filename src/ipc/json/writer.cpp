#include "ipc/json/writer.hpp"

#include <array>

namespace velkaro::ipc::json {

namespace {

// 0: copy; 1: escape.
constexpr std::array<std::uint8_t, 256> kNeedsEscape = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kNeedsEscape[c]) {
      ++p;
      continue;
    }
    out.append(run, p);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case 0x08:
        out.append("\\b");
        break;
      case 0x09:
        out.append("\\t");
        break;
      case 0x0A:
        out.append("\\n");
        break;
      case 0x0C:
        out.append("\\f");
        break;
      case 0x0D:
        out.append("\\r");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

void Writer::separate() {
  if (!first_) out_.push_back(',');
  if (style_ == Style::kIndented && !open_.empty()) newline(open_.size());
  first_ = false;
}

void Writer::newline(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  if (style_ == Style::kIndented) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::open(char c) {
  element();
  out_.push_back(c);
  open_.push_back(first_);
  first_ = true;
}

void Writer::close(char c) {
  bool empty = first_;
  first_ = open_.back();
  open_.pop_back();
  if (style_ == Style::kIndented && !empty) newline(open_.size());
  out_.push_back(c);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      null();
      return;
    case Value::Kind::kBool:
      boolean(v.as_bool());
      return;
    case Value::Kind::kUnsigned:
      unsigned_integer(v.as_unsigned());
      return;
    case Value::Kind::kSigned:
      signed_integer(v.as_signed());
      return;
    case Value::Kind::kFloat:
      f64(v.as_float());
      return;
    case Value::Kind::kString:
      string(v.as_string());
      return;
    case Value::Kind::kArray:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      return;
    case Value::Kind::kObject:
      begin_object();
      for (const auto& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

std::string to_compact(const Value& v) {
  std::string out;
  Writer w(out);
  w.value(v);
  return out;
}

}  // namespace velkaro::ipc::json
