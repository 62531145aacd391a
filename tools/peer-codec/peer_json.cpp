#include "peer_json.hpp"

#include <cstdlib>
#include <map>
#include <string>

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

}  // namespace

std::optional<Message> message_from_json(std::string_view text) {
  auto fields = parse_flat_object(text);
  if (!fields) return std::nullopt;
  return build(*fields);
}
