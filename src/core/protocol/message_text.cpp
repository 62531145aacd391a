#include "core/protocol/message_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace velkaro::core::protocol {

namespace {

struct MachineIdText {
  MachineId value;
};

void put(std::string& out, const std::string& text);
void put(std::string& out, MonitorId id) {
  fmt::format_to(std::back_inserter(out), "MonitorId({})", id.value);
}
void put(std::string& out, MachineIdText id) {
  fmt::format_to(std::back_inserter(out), "MachineId({})", id.value);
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
void put(std::string& out, const MonitorInfo& m);
void put(std::string& out, const TopologySnapshot& s);
void put(std::string& out, const TopologySnapshotMachine& m);
void put(std::string& out, const TopologySnapshotMonitor& m);
void put(std::string& out, const TopologySnapshotConnection& c);
void put(std::string& out, const ClipboardImage& i);
void put(std::string& out, const ClipboardFile& f);
void put(std::string& out, MouseButton b);
void put(std::string& out, const DataPurpose& p);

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

// "Name { a: 1, b: 2 }", built field by field.
class Record {
 public:
  Record(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " {";
  }
  template <typename T>
  Record& field(std::string_view name, const T& value) {
    out_ += first_ ? " " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    put(out_, value);
    return *this;
  }
  ~Record() { out_ += first_ ? "}" : " }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

void put(std::string& out, const MonitorInfo& m) {
  Record(out, "MonitorInfo")
      .field("id", m.id)
      .field("name", m.name)
      .field("x", m.x)
      .field("y", m.y)
      .field("width", m.width)
      .field("height", m.height)
      .field("scale", m.scale);
}

void put(std::string& out, const TopologySnapshotMonitor& m) {
  Record(out, "TopologySnapshotMonitor")
      .field("id", m.id)
      .field("name", m.name)
      .field("machine_id", m.machine_id)
      .field("x", m.x)
      .field("y", m.y)
      .field("width", m.width)
      .field("height", m.height)
      .field("scale", m.scale)
      .field("is_primary", m.is_primary)
      .field("absent", m.absent);
}

void put(std::string& out, const TopologySnapshotMachine& m) {
  Record(out, "TopologySnapshotMachine")
      .field("id", m.id)
      .field("name", m.name)
      .field("is_local", m.is_local)
      .field("status", m.status)
      .field("input_enabled", m.input_enabled)
      .field("monitors", m.monitors);
}

void put(std::string& out, const TopologySnapshotConnection& c) {
  Record(out, "TopologySnapshotConnection")
      .field("from_monitor", c.from_monitor)
      .field("from_edge", c.from_edge)
      .field("to_monitor", c.to_monitor)
      .field("to_edge", c.to_edge);
}

void put(std::string& out, const TopologySnapshot& s) {
  Record(out, "TopologySnapshot").field("machines", s.machines).field("connections", s.connections);
}

void put(std::string& out, const ClipboardImage& i) {
  Record(out, "ClipboardImage")
      .field("width", i.width)
      .field("height", i.height)
      .field("png", i.png);
}

void put(std::string& out, const ClipboardFile& f) {
  Record(out, "ClipboardFile")
      .field("path", f.path)
      .field("size", f.size)
      .field("contents", f.contents);
}

void put(std::string& out, MouseButton b) {
  static constexpr const char* kNames[] = {"Left", "Right", "Middle", "Back", "Forward"};
  if (b.kind == MouseButton::Kind::Other) {
    fmt::format_to(std::back_inserter(out), "Other({})", b.number);
  } else {
    out += kNames[static_cast<int>(b.kind)];
  }
}

void put(std::string& out, const DataPurpose& p) {
  if (const auto* fetch = std::get_if<DataFetch>(&p)) {
    Record(out, "Fetch").field("offer", fetch->offer);
  } else {
    Record(out, "Serve").field("token", std::get<DataServe>(p).token);
  }
}

void put(std::string& out, const InputEvent& event) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, KeyDown>) {
          Record(out, "KeyDown").field("scancode", e.scancode).field("usage", e.usage);
        } else if constexpr (std::is_same_v<T, KeyUp>) {
          Record(out, "KeyUp").field("scancode", e.scancode).field("usage", e.usage);
        } else if constexpr (std::is_same_v<T, MouseButtonDown>) {
          Record(out, "MouseButtonDown").field("button", e.button);
        } else if constexpr (std::is_same_v<T, MouseButtonUp>) {
          Record(out, "MouseButtonUp").field("button", e.button);
        } else {
          Record(out, "Scroll").field("delta_x", e.delta_x).field("delta_y", e.delta_y);
        }
      },
      event);
}

void put_payload(std::string& out, const HelloMessage& m) {
  Record(out, "HelloMessage")
      .field("machine_id", MachineIdText{m.machine_id})
      .field("machine_name", m.machine_name)
      .field("monitors", m.monitors)
      .field("app_version", m.app_version)
      .field("features", m.features)
      .field("pairing_commitment", m.pairing_commitment);
}
void put_payload(std::string& out, const WelcomeMessage& m) {
  Record(out, "WelcomeMessage")
      .field("machine_id", MachineIdText{m.machine_id})
      .field("machine_name", m.machine_name)
      .field("monitors", m.monitors)
      .field("app_version", m.app_version)
      .field("features", m.features);
}
void put_payload(std::string& out, const InputEvent& e) { put(out, e); }
void put_payload(std::string& out, const MouseMoveEvent& e) {
  Record(out, "MouseMoveEvent")
      .field("dx", e.dx)
      .field("dy", e.dy)
      .field("timestamp_ms", e.timestamp_ms);
}
void put_payload(std::string& out, const ClipboardChunk& c) {
  Record(out, "ClipboardChunk")
      .field("id", c.id)
      .field("total", c.total)
      .field("offset", c.offset)
      .field("data", c.data);
}
void put_payload(std::string& out, const SwitchMessage& m) {
  Record(out, "SwitchMessage")
      .field("to_machine", MachineIdText{m.to_machine})
      .field("cursor_x", m.cursor_x)
      .field("cursor_y", m.cursor_y);
}
void put_payload(std::string& out, const MonitorUpdateMessage& m) {
  Record(out, "MonitorUpdateMessage")
      .field("machine_id", MachineIdText{m.machine_id})
      .field("monitors", m.monitors);
}
void put_payload(std::string& out, const TopologyUpdateMessage& m) {
  Record(out, "TopologyUpdateMessage").field("topology", m.topology);
}
void put_payload(std::string& out, const InputEnabledMessage& m) {
  Record(out, "InputEnabledMessage").field("enabled", m.enabled);
}
void put_payload(std::string& out, const NoticeMessage& m) {
  Record(out, "NoticeMessage").field("title", m.title).field("body", m.body);
}
void put_payload(std::string& out, const DataOpen& m) {
  Record(out, "DataOpen")
      .field("machine_id", MachineIdText{m.machine_id})
      .field("purpose", m.purpose);
}
void put_payload(std::string& out, const ServeOfferMessage& m) {
  Record(out, "ServeOfferMessage").field("offer", m.offer).field("token", m.token);
}
void put_payload(std::string& out, const PairingNonceMessage& m) {
  Record(out, "PairingNonceMessage").field("nonce", m.nonce);
}
void put_payload(std::string& out, const PointerHeldMessage& m) {
  Record(out, "PointerHeldMessage")
      .field("held", m.held)
      .field("cursor_x", m.cursor_x)
      .field("cursor_y", m.cursor_y);
}
void put_payload(std::string& out, const PointerKeptMessage& m) {
  Record(out, "PointerKeptMessage").field("kept", m.kept);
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
          put_payload(out, payload);
          out += ')';
        }
      },
      message);
  return out;
}

std::string diagnostic_text(const DataMessage& message) {
  std::string out;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, DataRequest>) {
          Record(out, "Request")
              .field("offer", m.offer)
              .field("file", m.file)
              .field("offset", m.offset)
              .field("size", m.size);
        } else if constexpr (std::is_same_v<T, DataReady>) {
          Record(out, "Ready").field("length", m.length);
        } else {
          Record(out, "Refused").field("reason", m.reason);
        }
      },
      message);
  return out;
}

std::string diagnostic_text(const ClipboardContent& content) {
  std::string out;
  Record(out, "ClipboardContent")
      .field("text", content.text)
      .field("html", content.html)
      .field("image", content.image)
      .field("files", content.files)
      .field("offer", content.offer);
  return out;
}

}  // namespace velkaro::core::protocol
