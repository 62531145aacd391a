// Developer tool for the peer encoding.
//   peer-codec encode '{"type": "MouseMove", "dx": -5, "dy": 3, "timestamp_ms": 1000}'
//   peer-codec decode '82 09 80'
// `encode` reads one flat JSON object (strings, integers, numbers, booleans)
// with a small parser of its own and prints the message's bytes in hex;
// `decode` prints the message's diagnostic form or the decoder's error text.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/message.hpp"
#include "core/protocol/message_text.hpp"

using namespace velkaro::core;
using namespace velkaro::core::protocol;

namespace {

using Fields = std::map<std::string, std::string, std::less<>>;  // value text, strings unquoted

std::optional<Fields> parse_flat_object(std::string_view s) {
  Fields fields;
  std::size_t i = 0;
  auto blank = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
  };
  auto string = [&]() -> std::optional<std::string> {
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        ++i;
        out += s[i] == 'n' ? '\n' : s[i] == 't' ? '\t' : s[i];
      } else {
        out += s[i];
      }
    }
    if (i >= s.size()) return std::nullopt;
    ++i;
    return out;
  };
  blank();
  if (i >= s.size() || s[i++] != '{') return std::nullopt;
  blank();
  if (i < s.size() && s[i] == '}') return fields;
  for (;;) {
    blank();
    auto key = string();
    if (!key) return std::nullopt;
    blank();
    if (i >= s.size() || s[i++] != ':') return std::nullopt;
    blank();
    std::optional<std::string> value;
    if (i < s.size() && s[i] == '"') {
      value = string();
    } else {
      const std::size_t start = i;
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ') ++i;
      value = std::string(s.substr(start, i - start));
    }
    if (!value) return std::nullopt;
    fields[*key] = *value;
    blank();
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '}') return fields;
    return std::nullopt;
  }
}

struct Reader {
  const Fields& f;
  bool ok = true;
  std::string text(const char* k) {
    auto it = f.find(k);
    if (it == f.end()) {
      ok = false;
      return {};
    }
    return it->second;
  }
  std::int64_t integer(const char* k) {
    auto t = text(k);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0') ok = false;
    return v;
  }
  std::uint64_t unsigned_integer(const char* k) {
    auto t = text(k);
    char* end = nullptr;
    const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (t.empty() || t[0] == '-' || *end != '\0') ok = false;
    return v;
  }
  double number(const char* k) {
    auto t = text(k);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0') ok = false;
    return v;
  }
  bool boolean(const char* k) {
    auto t = text(k);
    if (t != "true" && t != "false") ok = false;
    return t == "true";
  }
  bool has(const char* k) const { return f.contains(k); }
};

std::optional<Message> build(const Fields& fields) {
  Reader r{fields};
  const std::string type = r.text("type");
  auto i32 = [&](const char* k) { return static_cast<std::int32_t>(r.integer(k)); };
  std::optional<Message> m;
  if (type == "Ping") m = Ping{};
  if (type == "Pong") m = Pong{};
  if (type == "Goodbye") m = Goodbye{};
  if (type == "MouseMove")
    m = MouseMoveEvent{i32("dx"), i32("dy"), r.unsigned_integer("timestamp_ms")};
  if (type == "SwitchTo") {
    m = SwitchMessage{r.unsigned_integer("to_machine"), i32("cursor_x"), i32("cursor_y")};
  }
  if (type == "KeyDown" || type == "KeyUp") {
    std::optional<std::uint16_t> usage;
    if (r.has("usage")) usage = static_cast<std::uint16_t>(r.unsigned_integer("usage"));
    const auto scancode = static_cast<std::uint32_t>(r.unsigned_integer("scancode"));
    m = type == "KeyDown" ? InputEvent{KeyDown{scancode, usage}}
                          : InputEvent{KeyUp{scancode, usage}};
  }
  if (type == "Scroll") m = InputEvent{Scroll{r.number("delta_x"), r.number("delta_y")}};
  if (type == "InputEnabled") m = InputEnabledMessage{r.boolean("enabled")};
  if (type == "Notice") m = NoticeMessage{r.text("title"), r.text("body")};
  if (type == "PointerHeld") {
    PointerHeldMessage held{r.boolean("held"), {}, {}};
    if (r.has("cursor_x")) held.cursor_x = i32("cursor_x");
    if (r.has("cursor_y")) held.cursor_y = i32("cursor_y");
    m = held;
  }
  if (type == "PointerKept") m = PointerKeptMessage{r.boolean("kept")};
  if (type == "ServeOffer")
    m = ServeOfferMessage{r.unsigned_integer("offer"), r.unsigned_integer("token")};
  if (type == "DataOpen") {
    DataPurpose purpose = r.has("token") ? DataPurpose{DataServe{r.unsigned_integer("token")}}
                                         : DataPurpose{DataFetch{r.unsigned_integer("offer")}};
    m = DataOpen{r.unsigned_integer("machine_id"), purpose};
  }
  if (!r.ok) return std::nullopt;
  return m;
}

std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c == ' ' || c == '\n' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: peer-codec encode <json> | decode <hex>\n");
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "encode") {
    auto fields = parse_flat_object(argv[2]);
    auto message = fields ? build(*fields) : std::nullopt;
    if (!message) {
      std::fprintf(stderr, "Error: not a message this tool can encode: %s\n", argv[2]);
      return 1;
    }
    const auto bytes = encode_message(*message);
    for (std::size_t i = 0; i < bytes.size(); ++i) std::printf(i ? " %02X" : "%02X", bytes[i]);
    std::printf("\n");
    return 0;
  }
  if (command == "decode") {
    auto bytes = parse_hex(argv[2]);
    if (!bytes) {
      std::fprintf(stderr, "Error: not hexadecimal bytes\n");
      return 1;
    }
    auto message = decode_message(*bytes);
    if (!message) {
      std::printf("%s\n", message.error().text().c_str());
      return 1;
    }
    std::printf("%s\n", diagnostic_text(*message).c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: peer-codec encode <json> | decode <hex>\n");
  return 2;
}
