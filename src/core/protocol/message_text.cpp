#include "core/protocol/message_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/protocol/peer_record_tables.hpp"

namespace velkaro::core::protocol {

namespace {

void put(std::string& out, const std::string& text);
void put(std::string& out, MonitorId id) {
  fmt::format_to(std::back_inserter(out), "MonitorId({})", id.value);
}
void put(std::string& out, bool value) { out += value ? "true" : "false"; }

template <typename T>
requires std::is_integral_v<T>
void put(std::string& out, T value) { fmt::format_to(std::back_inserter(out), "{}", +value); }

void put(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // An integral value keeps a fractional part, so 1.0 never reads as an integer.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void put(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the second set of control characters.
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                     static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void put(std::string& out, const std::vector<std::uint8_t>& bytes) {
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "{}", bytes[i]);
  }
  out += ']';
}

template <typename T>
void put(std::string& out, const std::optional<T>& value);
template <typename T>
void put(std::string& out, const std::vector<T>& items);
void put(std::string& out, MouseButton b);
template <TableRecord R>
void put(std::string& out, const R& record);
template <TableVariant V>
void put(std::string& out, const V& value);

template <typename T>
void put(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  put(out, *value);
  out += ')';
}

template <typename T>
void put(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    put(out, items[i]);
  }
  out += ']';
}

// "Name { a: 1, b: 2 }", from the record's table.
template <TableRecord R>
void put(std::string& out, const R& record) {
  out += RecordTraits<R>::kName;
  out += " {";
  bool first = true;
  for_each_field<R>([&](const auto& f) {
    out += first ? " " : ", ";
    first = false;
    out += f.name;
    out += ": ";
    const auto& value = record.*(f.member);
    if constexpr (FieldOf<decltype(f)>::kForm == FieldForm::kMachine) {
      fmt::format_to(std::back_inserter(out), "MachineId({})", value);
    } else {
      put(out, value);
    }
  });
  out += first ? "}" : " }";
}

// The alternative's record, named by itself: "KeyDown { scancode: 30, usage: None }".
template <TableVariant V>
void put(std::string& out, const V& value) {
  std::visit([&](const auto& alternative) { put(out, alternative); }, value);
}

void put(std::string& out, MouseButton b) {
  static constexpr const char* kNames[] = {"Left", "Right", "Middle", "Back", "Forward"};
  if (b.kind == MouseButton::Kind::Other) {
    fmt::format_to(std::back_inserter(out), "Other({})", b.number);
  } else {
    out += kNames[static_cast<int>(b.kind)];
  }
}

}  // namespace

std::string diagnostic_text(const Message& message) {
  std::string out(message_variant_name(message));
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (!std::is_same_v<T, Ping> && !std::is_same_v<T, Pong> &&
                      !std::is_same_v<T, Goodbye>) {
          out += '(';
          put(out, payload);
          out += ')';
        }
      },
      message);
  return out;
}

std::string diagnostic_text(const DataMessage& message) {
  std::string out;
  put(out, message);
  return out;
}

std::string diagnostic_text(const ClipboardContent& content) {
  std::string out;
  put(out, content);
  return out;
}

}  // namespace velkaro::core::protocol
