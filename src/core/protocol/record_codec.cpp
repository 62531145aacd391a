#include "core/protocol/record_codec.hpp"

#include <cmath>
#include <utility>

#include "runtime/logging.hpp"

namespace velkaro::core::protocol {

namespace {

using Kind = WireDecodeError::Kind;

spdlog::logger& protocol_log() {
  static auto logger = runtime::make_module_logger("velkaro_core::protocol");
  return *logger;
}

// A display scale that is not a finite number would poison every coordinate
// computed from it; it is taken as 100 %.
double finite_scale(double scale, const char* record) {
  if (std::isfinite(scale)) return scale;
  protocol_log().debug("{} from a peer has scale {}; using 1.0", record, scale);
  return 1.0;
}

template <typename T>
WireResult<bool> set(std::optional<T>& slot, WireResult<T> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  slot = std::move(*value);
  return true;
}

// An optional field: null or a value that names an unknown variant leaves it
// absent; any other failure fails the record.
template <typename T, typename Read>
WireResult<bool> set_optional(CborReader& r, std::optional<T>& slot, Read read) {
  if (r.next_is_null()) {
    r.skip_null();
    slot.reset();
    return true;
  }
  const auto mark = r.mark();
  auto value = read();
  if (!value) {
    if (value.error().kind != Kind::UnknownVariant)
      return std::unexpected(std::move(value.error()));
    r.rewind(mark);
    if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
    slot.reset();
    return true;
  }
  slot = std::move(*value);
  return true;
}

// Reads a map of field entries; `field(key)` decodes a known key's value and
// answers false for a key it does not know, whose value is then skipped.
// Returns the map's start position.
template <typename Field>
WireResult<std::size_t> read_record(CborReader& r, Field&& field) {
  auto map = r.enter_map();
  if (!map) return std::unexpected(std::move(map.error()));
  for (;;) {
    auto more = r.has_next(*map);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto key = r.read_i64();
    if (!key) return std::unexpected(std::move(key.error()));
    auto known = field(*key);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) {
      if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
    }
  }
  if (auto f = r.finish(*map); !f) return std::unexpected(std::move(f.error()));
  return map->position;
}

// A list grows one element at a time, whatever count the array declares.
template <typename T, typename Read>
WireResult<std::vector<T>> read_list(CborReader& r, Read read) {
  auto array = r.enter_array();
  if (!array) return std::unexpected(std::move(array.error()));
  std::vector<T> items;
  for (;;) {
    auto more = r.has_next(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto item = read();
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  if (auto f = r.finish(*array); !f) return std::unexpected(std::move(f.error()));
  return items;
}

// The variant index of an enumeration whose two-item array has been entered.
struct EnumStart {
  CborReader::Container array;
  std::int64_t index;
  std::size_t index_position;
};

WireResult<EnumStart> read_enum_start(CborReader& r) {
  auto array = r.enter_enum();
  if (!array) return std::unexpected(std::move(array.error()));
  (void)r.has_next(*array);  // a definite array of two: always true
  const std::size_t index_position = r.position();
  auto index = r.read_i64();
  if (!index) return std::unexpected(std::move(index.error()));
  (void)r.has_next(*array);
  return EnumStart{*array, *index, index_position};
}

template <typename T>
WireResult<T> close_enum(CborReader& r, EnumStart& e, WireResult<T> value) {
  if (!value) return value;
  if (auto f = r.finish(e.array); !f) return std::unexpected(std::move(f.error()));
  return value;
}

// The one-item array around an unnamed payload; further items are skipped.
template <typename Read>
auto read_unnamed(CborReader& r, std::size_t enum_start, const char* name, Read read)
    -> decltype(read()) {
  auto array = r.enter_array();
  if (!array) return std::unexpected(std::move(array.error()));
  auto more = r.has_next(*array);
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::unexpected(CborReader::missing(0, name, enum_start));
  auto value = read();
  if (!value) return value;
  if (auto f = r.finish(*array); !f) return std::unexpected(std::move(f.error()));
  return value;
}

WireDecodeError missing(std::int64_t key, const char* name, std::size_t position) {
  return CborReader::missing(key, name, position);
}

void encode_monitors(CborWriter& w, const std::vector<MonitorInfo>& monitors) {
  w.array(monitors.size());
  for (const auto& m : monitors) encode(w, m);
}

void encode_texts(CborWriter& w, const std::vector<std::string>& texts) {
  w.array(texts.size());
  for (const auto& t : texts) w.text(t);
}

WireResult<std::vector<MonitorInfo>> read_monitors(CborReader& r) {
  return read_list<MonitorInfo>(r, [&] { return decode_monitor_info(r); });
}

WireResult<std::vector<std::string>> read_texts(CborReader& r) {
  return read_list<std::string>(r, [&] { return r.read_text(); });
}

WireResult<MonitorId> read_monitor_id(CborReader& r) {
  auto v = r.read_u64();
  if (!v) return std::unexpected(std::move(v.error()));
  return MonitorId{*v};
}

// The fields of KeyDown and KeyUp; `prefix` names the variant in failures.
template <typename Key>
WireResult<Key> read_key_fields(CborReader& r, std::size_t enum_start, const char* scancode_name) {
  std::optional<std::uint32_t> scancode;
  std::optional<std::uint16_t> usage;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(scancode, r.read_u32());
      case 1:
        return set_optional(r, usage, [&] { return r.read_u16(); });
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!scancode) return std::unexpected(missing(0, scancode_name, enum_start));
  return Key{*scancode, usage};
}

template <typename Button>
WireResult<Button> read_button_fields(CborReader& r, std::size_t enum_start, const char* name) {
  std::optional<MouseButton> button;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    if (key == 0) return set(button, decode_mouse_button(r));
    return false;
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!button) return std::unexpected(missing(0, name, enum_start));
  return Button{*button};
}

}  // namespace

// ---- input and session ----

void encode(CborWriter& w, MouseButton button) {
  w.variant(static_cast<std::uint64_t>(button.kind));
  if (button.kind == MouseButton::Kind::Other) {
    w.array(1);
    w.unsigned_int(button.number);
  } else {
    w.array(0);
  }
}

WireResult<MouseButton> decode_mouse_button(CborReader& r) {
  auto e = read_enum_start(r);
  if (!e) return std::unexpected(std::move(e.error()));
  if (e->index < 0 || e->index > 5) {
    return std::unexpected(CborReader::unknown_variant(e->index, e->index_position));
  }
  const auto kind = static_cast<MouseButton::Kind>(e->index);
  if (kind != MouseButton::Kind::Other) {
    if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
    return close_enum<MouseButton>(r, *e, MouseButton{kind, 0});
  }
  auto number =
      read_unnamed(r, e->array.position, "MouseButton::Other::_0", [&] { return r.read_u8(); });
  if (!number) return std::unexpected(std::move(number.error()));
  return close_enum<MouseButton>(r, *e, MouseButton::other(*number));
}

void encode(CborWriter& w, const InputEvent& event) {
  w.variant(event.index());
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, KeyDown> || std::is_same_v<T, KeyUp>) {
          w.map(e.usage ? 2 : 1);
          w.unsigned_int(0);
          w.unsigned_int(e.scancode);
          if (e.usage) {
            w.unsigned_int(1);
            w.unsigned_int(*e.usage);
          }
        } else if constexpr (std::is_same_v<T, Scroll>) {
          w.map(2);
          w.unsigned_int(0);
          w.float64(e.delta_x);
          w.unsigned_int(1);
          w.float64(e.delta_y);
        } else {
          w.map(1);
          w.unsigned_int(0);
          encode(w, e.button);
        }
      },
      event);
}

WireResult<InputEvent> decode_input_event(CborReader& r) {
  auto e = read_enum_start(r);
  if (!e) return std::unexpected(std::move(e.error()));
  const std::size_t start = e->array.position;
  WireResult<InputEvent> value = std::unexpected(WireDecodeError{});
  switch (e->index) {
    case 0:
      value = read_key_fields<KeyDown>(r, start, "InputEvent::KeyDown::scancode");
      break;
    case 1:
      value = read_key_fields<KeyUp>(r, start, "InputEvent::KeyUp::scancode");
      break;
    case 2:
      value = read_button_fields<MouseButtonDown>(r, start, "InputEvent::MouseButtonDown::button");
      break;
    case 3:
      value = read_button_fields<MouseButtonUp>(r, start, "InputEvent::MouseButtonUp::button");
      break;
    case 4: {
      std::optional<double> dx, dy;
      auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
        switch (key) {
          case 0:
            return set(dx, r.read_f64());
          case 1:
            return set(dy, r.read_f64());
          default:
            return false;
        }
      });
      if (!at) return std::unexpected(std::move(at.error()));
      if (!dx) return std::unexpected(missing(0, "InputEvent::Scroll::delta_x", start));
      if (!dy) return std::unexpected(missing(1, "InputEvent::Scroll::delta_y", start));
      value = Scroll{*dx, *dy};
      break;
    }
    default:
      return std::unexpected(CborReader::unknown_variant(e->index, e->index_position));
  }
  return close_enum(r, *e, std::move(value));
}

void encode(CborWriter& w, const MouseMoveEvent& event) {
  w.map(3);
  w.unsigned_int(0);
  w.signed_int(event.dx);
  w.unsigned_int(1);
  w.signed_int(event.dy);
  w.unsigned_int(2);
  w.unsigned_int(event.timestamp_ms);
}

WireResult<MouseMoveEvent> decode_mouse_move_event(CborReader& r) {
  std::optional<std::int32_t> dx, dy;
  std::optional<std::uint64_t> timestamp;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(dx, r.read_i32());
      case 1:
        return set(dy, r.read_i32());
      case 2:
        return set(timestamp, r.read_u64());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!dx) return std::unexpected(missing(0, "MouseMoveEvent::dx", *at));
  if (!dy) return std::unexpected(missing(1, "MouseMoveEvent::dy", *at));
  if (!timestamp) return std::unexpected(missing(2, "MouseMoveEvent::timestamp_ms", *at));
  return MouseMoveEvent{*dx, *dy, *timestamp};
}

void encode(CborWriter& w, const SwitchMessage& m) {
  w.map(3);
  w.unsigned_int(0);
  w.unsigned_int(m.to_machine);
  w.unsigned_int(1);
  w.signed_int(m.cursor_x);
  w.unsigned_int(2);
  w.signed_int(m.cursor_y);
}

WireResult<SwitchMessage> decode_switch_message(CborReader& r) {
  std::optional<std::uint64_t> to;
  std::optional<std::int32_t> x, y;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(to, r.read_u64());
      case 1:
        return set(x, r.read_i32());
      case 2:
        return set(y, r.read_i32());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!to) return std::unexpected(missing(0, "SwitchMessage::to_machine", *at));
  if (!x) return std::unexpected(missing(1, "SwitchMessage::cursor_x", *at));
  if (!y) return std::unexpected(missing(2, "SwitchMessage::cursor_y", *at));
  return SwitchMessage{*to, *x, *y};
}

void encode(CborWriter& w, const MonitorUpdateMessage& m) {
  w.map(2);
  w.unsigned_int(0);
  w.unsigned_int(m.machine_id);
  w.unsigned_int(1);
  encode_monitors(w, m.monitors);
}

WireResult<MonitorUpdateMessage> decode_monitor_update_message(CborReader& r) {
  std::optional<std::uint64_t> machine;
  std::optional<std::vector<MonitorInfo>> monitors;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(machine, r.read_u64());
      case 1:
        return set(monitors, read_monitors(r));
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!machine) return std::unexpected(missing(0, "MonitorUpdateMessage::machine_id", *at));
  if (!monitors) return std::unexpected(missing(1, "MonitorUpdateMessage::monitors", *at));
  return MonitorUpdateMessage{*machine, std::move(*monitors)};
}

namespace {
template <typename T>
void encode_single_bool(CborWriter& w, bool value) {
  w.map(1);
  w.unsigned_int(0);
  w.boolean(value);
}

WireResult<bool> read_single_bool(CborReader& r, const char* name) {
  std::optional<bool> value;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    if (key == 0) return set(value, r.read_bool());
    return false;
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!value) return std::unexpected(missing(0, name, *at));
  return *value;
}
}  // namespace

void encode(CborWriter& w, const InputEnabledMessage& m) {
  encode_single_bool<InputEnabledMessage>(w, m.enabled);
}

WireResult<InputEnabledMessage> decode_input_enabled_message(CborReader& r) {
  auto v = read_single_bool(r, "InputEnabledMessage::enabled");
  if (!v) return std::unexpected(std::move(v.error()));
  return InputEnabledMessage{*v};
}

void encode(CborWriter& w, const PointerKeptMessage& m) {
  encode_single_bool<PointerKeptMessage>(w, m.kept);
}

WireResult<PointerKeptMessage> decode_pointer_kept_message(CborReader& r) {
  auto v = read_single_bool(r, "PointerKeptMessage::kept");
  if (!v) return std::unexpected(std::move(v.error()));
  return PointerKeptMessage{*v};
}

void encode(CborWriter& w, const NoticeMessage& m) {
  w.map(2);
  w.unsigned_int(0);
  w.text(m.title);
  w.unsigned_int(1);
  w.text(m.body);
}

WireResult<NoticeMessage> decode_notice_message(CborReader& r) {
  std::optional<std::string> title, body;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(title, r.read_text());
      case 1:
        return set(body, r.read_text());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!title) return std::unexpected(missing(0, "NoticeMessage::title", *at));
  if (!body) return std::unexpected(missing(1, "NoticeMessage::body", *at));
  return NoticeMessage{std::move(*title), std::move(*body)};
}

void encode(CborWriter& w, const PointerHeldMessage& m) {
  w.map(1 + (m.cursor_x ? 1 : 0) + (m.cursor_y ? 1 : 0));
  w.unsigned_int(0);
  w.boolean(m.held);
  if (m.cursor_x) {
    w.unsigned_int(1);
    w.signed_int(*m.cursor_x);
  }
  if (m.cursor_y) {
    w.unsigned_int(2);
    w.signed_int(*m.cursor_y);
  }
}

WireResult<PointerHeldMessage> decode_pointer_held_message(CborReader& r) {
  std::optional<bool> held;
  std::optional<std::int32_t> x, y;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(held, r.read_bool());
      case 1:
        return set_optional(r, x, [&] { return r.read_i32(); });
      case 2:
        return set_optional(r, y, [&] { return r.read_i32(); });
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!held) return std::unexpected(missing(0, "PointerHeldMessage::held", *at));
  return PointerHeldMessage{*held, x, y};
}

// ---- hello, welcome and pairing ----

void encode(CborWriter& w, const MonitorInfo& m) {
  w.map(7);
  w.unsigned_int(0);
  w.unsigned_int(m.id.value);
  w.unsigned_int(1);
  w.text(m.name);
  w.unsigned_int(2);
  w.signed_int(m.x);
  w.unsigned_int(3);
  w.signed_int(m.y);
  w.unsigned_int(4);
  w.unsigned_int(m.width);
  w.unsigned_int(5);
  w.unsigned_int(m.height);
  w.unsigned_int(6);
  w.float64(m.scale);
}

WireResult<MonitorInfo> decode_monitor_info(CborReader& r) {
  std::optional<MonitorId> id;
  std::optional<std::string> name;
  std::optional<std::int32_t> x, y;
  std::optional<std::uint32_t> width, height;
  std::optional<double> scale;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(id, read_monitor_id(r));
      case 1:
        return set(name, r.read_text());
      case 2:
        return set(x, r.read_i32());
      case 3:
        return set(y, r.read_i32());
      case 4:
        return set(width, r.read_u32());
      case 5:
        return set(height, r.read_u32());
      case 6:
        return set(scale, r.read_f64());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!id) return std::unexpected(missing(0, "MonitorInfo::id", *at));
  if (!name) return std::unexpected(missing(1, "MonitorInfo::name", *at));
  if (!x) return std::unexpected(missing(2, "MonitorInfo::x", *at));
  if (!y) return std::unexpected(missing(3, "MonitorInfo::y", *at));
  if (!width) return std::unexpected(missing(4, "MonitorInfo::width", *at));
  if (!height) return std::unexpected(missing(5, "MonitorInfo::height", *at));
  if (!scale) return std::unexpected(missing(6, "MonitorInfo::scale", *at));
  return MonitorInfo{
      *id, std::move(*name), *x, *y, *width, *height, finite_scale(*scale, "MonitorInfo")};
}

void encode(CborWriter& w, const HelloMessage& m) {
  w.map(m.pairing_commitment ? 6 : 5);
  w.unsigned_int(0);
  w.unsigned_int(m.machine_id);
  w.unsigned_int(1);
  w.text(m.machine_name);
  w.unsigned_int(2);
  encode_monitors(w, m.monitors);
  w.unsigned_int(3);
  w.text(m.app_version);
  w.unsigned_int(4);
  encode_texts(w, m.features);
  if (m.pairing_commitment) {
    w.unsigned_int(5);
    w.bytes(*m.pairing_commitment);
  }
}

WireResult<HelloMessage> decode_hello_message(CborReader& r) {
  std::optional<std::uint64_t> machine;
  std::optional<std::string> name, version;
  std::optional<std::vector<MonitorInfo>> monitors;
  std::optional<std::vector<std::string>> features;
  std::optional<std::vector<std::uint8_t>> commitment;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(machine, r.read_u64());
      case 1:
        return set(name, r.read_text());
      case 2:
        return set(monitors, read_monitors(r));
      case 3:
        return set(version, r.read_text());
      case 4:
        return set(features, read_texts(r));
      case 5:
        return set_optional(r, commitment, [&] { return r.read_bytes(); });
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!machine) return std::unexpected(missing(0, "HelloMessage::machine_id", *at));
  if (!name) return std::unexpected(missing(1, "HelloMessage::machine_name", *at));
  if (!monitors) return std::unexpected(missing(2, "HelloMessage::monitors", *at));
  if (!version) return std::unexpected(missing(3, "HelloMessage::app_version", *at));
  if (!features) return std::unexpected(missing(4, "HelloMessage::features", *at));
  return HelloMessage{*machine,
                      std::move(*name),
                      std::move(*monitors),
                      std::move(*version),
                      std::move(*features),
                      std::move(commitment)};
}

void encode(CborWriter& w, const WelcomeMessage& m) {
  w.map(5);
  w.unsigned_int(0);
  w.unsigned_int(m.machine_id);
  w.unsigned_int(1);
  w.text(m.machine_name);
  w.unsigned_int(2);
  encode_monitors(w, m.monitors);
  w.unsigned_int(3);
  w.text(m.app_version);
  w.unsigned_int(4);
  encode_texts(w, m.features);
}

WireResult<WelcomeMessage> decode_welcome_message(CborReader& r) {
  std::optional<std::uint64_t> machine;
  std::optional<std::string> name, version;
  std::optional<std::vector<MonitorInfo>> monitors;
  std::optional<std::vector<std::string>> features;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(machine, r.read_u64());
      case 1:
        return set(name, r.read_text());
      case 2:
        return set(monitors, read_monitors(r));
      case 3:
        return set(version, r.read_text());
      case 4:
        return set(features, read_texts(r));
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!machine) return std::unexpected(missing(0, "WelcomeMessage::machine_id", *at));
  if (!name) return std::unexpected(missing(1, "WelcomeMessage::machine_name", *at));
  if (!monitors) return std::unexpected(missing(2, "WelcomeMessage::monitors", *at));
  if (!version) return std::unexpected(missing(3, "WelcomeMessage::app_version", *at));
  if (!features) return std::unexpected(missing(4, "WelcomeMessage::features", *at));
  return WelcomeMessage{*machine, std::move(*name), std::move(*monitors), std::move(*version),
                        std::move(*features)};
}

void encode(CborWriter& w, const PairingNonceMessage& m) {
  w.map(1);
  w.unsigned_int(0);
  w.bytes(m.nonce);
}

WireResult<PairingNonceMessage> decode_pairing_nonce_message(CborReader& r) {
  std::optional<std::vector<std::uint8_t>> nonce;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    if (key == 0) return set(nonce, r.read_bytes());
    return false;
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!nonce) return std::unexpected(missing(0, "PairingNonceMessage::nonce", *at));
  return PairingNonceMessage{std::move(*nonce)};
}

// ---- topology snapshot ----

void encode(CborWriter& w, const TopologySnapshotMonitor& m) {
  w.map(m.absent ? 10 : 9);
  w.unsigned_int(0);
  w.text(m.id);
  w.unsigned_int(1);
  w.text(m.name);
  w.unsigned_int(2);
  w.text(m.machine_id);
  w.unsigned_int(3);
  w.signed_int(m.x);
  w.unsigned_int(4);
  w.signed_int(m.y);
  w.unsigned_int(5);
  w.unsigned_int(m.width);
  w.unsigned_int(6);
  w.unsigned_int(m.height);
  w.unsigned_int(7);
  w.float64(m.scale);
  w.unsigned_int(8);
  w.boolean(m.is_primary);
  if (m.absent) {
    w.unsigned_int(9);
    w.boolean(*m.absent);
  }
}

WireResult<TopologySnapshotMonitor> decode_topology_snapshot_monitor(CborReader& r) {
  std::optional<std::string> id, name, machine;
  std::optional<std::int32_t> x, y;
  std::optional<std::uint32_t> width, height;
  std::optional<double> scale;
  std::optional<bool> primary, absent;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(id, r.read_text());
      case 1:
        return set(name, r.read_text());
      case 2:
        return set(machine, r.read_text());
      case 3:
        return set(x, r.read_i32());
      case 4:
        return set(y, r.read_i32());
      case 5:
        return set(width, r.read_u32());
      case 6:
        return set(height, r.read_u32());
      case 7:
        return set(scale, r.read_f64());
      case 8:
        return set(primary, r.read_bool());
      case 9:
        return set_optional(r, absent, [&] { return r.read_bool(); });
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!id) return std::unexpected(missing(0, "TopologySnapshotMonitor::id", *at));
  if (!name) return std::unexpected(missing(1, "TopologySnapshotMonitor::name", *at));
  if (!machine) return std::unexpected(missing(2, "TopologySnapshotMonitor::machine_id", *at));
  if (!x) return std::unexpected(missing(3, "TopologySnapshotMonitor::x", *at));
  if (!y) return std::unexpected(missing(4, "TopologySnapshotMonitor::y", *at));
  if (!width) return std::unexpected(missing(5, "TopologySnapshotMonitor::width", *at));
  if (!height) return std::unexpected(missing(6, "TopologySnapshotMonitor::height", *at));
  if (!scale) return std::unexpected(missing(7, "TopologySnapshotMonitor::scale", *at));
  if (!primary) return std::unexpected(missing(8, "TopologySnapshotMonitor::is_primary", *at));
  return TopologySnapshotMonitor{std::move(*id),
                                 std::move(*name),
                                 std::move(*machine),
                                 *x,
                                 *y,
                                 *width,
                                 *height,
                                 finite_scale(*scale, "TopologySnapshotMonitor"),
                                 *primary,
                                 absent};
}

void encode(CborWriter& w, const TopologySnapshotMachine& m) {
  w.map(m.input_enabled ? 6 : 5);
  w.unsigned_int(0);
  w.text(m.id);
  w.unsigned_int(1);
  w.text(m.name);
  w.unsigned_int(2);
  w.boolean(m.is_local);
  w.unsigned_int(3);
  w.text(m.status);
  if (m.input_enabled) {
    w.unsigned_int(4);
    w.boolean(*m.input_enabled);
  }
  w.unsigned_int(5);
  w.array(m.monitors.size());
  for (const auto& monitor : m.monitors) encode(w, monitor);
}

WireResult<TopologySnapshotMachine> decode_topology_snapshot_machine(CborReader& r) {
  std::optional<std::string> id, name, status;
  std::optional<bool> local, input;
  std::optional<std::vector<TopologySnapshotMonitor>> monitors;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(id, r.read_text());
      case 1:
        return set(name, r.read_text());
      case 2:
        return set(local, r.read_bool());
      case 3:
        return set(status, r.read_text());
      case 4:
        return set_optional(r, input, [&] { return r.read_bool(); });
      case 5:
        return set(monitors, read_list<TopologySnapshotMonitor>(
                                 r, [&] { return decode_topology_snapshot_monitor(r); }));
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!id) return std::unexpected(missing(0, "TopologySnapshotMachine::id", *at));
  if (!name) return std::unexpected(missing(1, "TopologySnapshotMachine::name", *at));
  if (!local) return std::unexpected(missing(2, "TopologySnapshotMachine::is_local", *at));
  if (!status) return std::unexpected(missing(3, "TopologySnapshotMachine::status", *at));
  if (!monitors) return std::unexpected(missing(5, "TopologySnapshotMachine::monitors", *at));
  return TopologySnapshotMachine{std::move(*id), std::move(*name),    *local, std::move(*status),
                                 input,          std::move(*monitors)};
}

void encode(CborWriter& w, const TopologySnapshotConnection& c) {
  w.map(4);
  w.unsigned_int(0);
  w.text(c.from_monitor);
  w.unsigned_int(1);
  w.text(c.from_edge);
  w.unsigned_int(2);
  w.text(c.to_monitor);
  w.unsigned_int(3);
  w.text(c.to_edge);
}

WireResult<TopologySnapshotConnection> decode_topology_snapshot_connection(CborReader& r) {
  std::optional<std::string> from, from_edge, to, to_edge;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(from, r.read_text());
      case 1:
        return set(from_edge, r.read_text());
      case 2:
        return set(to, r.read_text());
      case 3:
        return set(to_edge, r.read_text());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!from) return std::unexpected(missing(0, "TopologySnapshotConnection::from_monitor", *at));
  if (!from_edge) return std::unexpected(missing(1, "TopologySnapshotConnection::from_edge", *at));
  if (!to) return std::unexpected(missing(2, "TopologySnapshotConnection::to_monitor", *at));
  if (!to_edge) return std::unexpected(missing(3, "TopologySnapshotConnection::to_edge", *at));
  return TopologySnapshotConnection{std::move(*from), std::move(*from_edge), std::move(*to),
                                    std::move(*to_edge)};
}

void encode(CborWriter& w, const TopologySnapshot& s) {
  w.map(2);
  w.unsigned_int(0);
  w.array(s.machines.size());
  for (const auto& m : s.machines) encode(w, m);
  w.unsigned_int(1);
  w.array(s.connections.size());
  for (const auto& c : s.connections) encode(w, c);
}

WireResult<TopologySnapshot> decode_topology_snapshot(CborReader& r) {
  std::optional<std::vector<TopologySnapshotMachine>> machines;
  std::optional<std::vector<TopologySnapshotConnection>> connections;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(machines, read_list<TopologySnapshotMachine>(
                                 r, [&] { return decode_topology_snapshot_machine(r); }));
      case 1:
        return set(connections, read_list<TopologySnapshotConnection>(
                                    r, [&] { return decode_topology_snapshot_connection(r); }));
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!machines) return std::unexpected(missing(0, "TopologySnapshot::machines", *at));
  if (!connections) return std::unexpected(missing(1, "TopologySnapshot::connections", *at));
  return TopologySnapshot{std::move(*machines), std::move(*connections)};
}

void encode(CborWriter& w, const TopologyUpdateMessage& m) {
  w.map(1);
  w.unsigned_int(0);
  encode(w, m.topology);
}

WireResult<TopologyUpdateMessage> decode_topology_update_message(CborReader& r) {
  std::optional<TopologySnapshot> topology;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    if (key == 0) return set(topology, decode_topology_snapshot(r));
    return false;
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!topology) return std::unexpected(missing(0, "TopologyUpdateMessage::topology", *at));
  return TopologyUpdateMessage{std::move(*topology)};
}

// ---- clipboard ----

void encode(CborWriter& w, const ClipboardChunk& c) {
  w.map(4);
  w.unsigned_int(0);
  w.unsigned_int(c.id);
  w.unsigned_int(1);
  w.unsigned_int(c.total);
  w.unsigned_int(2);
  w.unsigned_int(c.offset);
  w.unsigned_int(3);
  w.bytes(c.data);
}

WireResult<ClipboardChunk> decode_clipboard_chunk(CborReader& r) {
  std::optional<std::uint64_t> id;
  std::optional<std::uint32_t> total, offset;
  std::optional<std::vector<std::uint8_t>> data;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(id, r.read_u64());
      case 1:
        return set(total, r.read_u32());
      case 2:
        return set(offset, r.read_u32());
      case 3:
        return set(data, r.read_bytes());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!id) return std::unexpected(missing(0, "ClipboardChunk::id", *at));
  if (!total) return std::unexpected(missing(1, "ClipboardChunk::total", *at));
  if (!offset) return std::unexpected(missing(2, "ClipboardChunk::offset", *at));
  if (!data) return std::unexpected(missing(3, "ClipboardChunk::data", *at));
  return ClipboardChunk{*id, *total, *offset, std::move(*data)};
}

void encode(CborWriter& w, const ClipboardImage& image) {
  w.map(3);
  w.unsigned_int(0);
  w.unsigned_int(image.width);
  w.unsigned_int(1);
  w.unsigned_int(image.height);
  w.unsigned_int(2);
  w.bytes(image.png);
}

WireResult<ClipboardImage> decode_clipboard_image(CborReader& r) {
  std::optional<std::uint32_t> width, height;
  std::optional<std::vector<std::uint8_t>> png;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(width, r.read_u32());
      case 1:
        return set(height, r.read_u32());
      case 2:
        return set(png, r.read_bytes());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!width) return std::unexpected(missing(0, "ClipboardImage::width", *at));
  if (!height) return std::unexpected(missing(1, "ClipboardImage::height", *at));
  if (!png) return std::unexpected(missing(2, "ClipboardImage::png", *at));
  return ClipboardImage{*width, *height, std::move(*png)};
}

void encode(CborWriter& w, const ClipboardFile& file) {
  w.map(1 + (file.size ? 1 : 0) + (file.contents ? 1 : 0));
  w.unsigned_int(0);
  w.text(file.path);
  if (file.size) {
    w.unsigned_int(1);
    w.unsigned_int(*file.size);
  }
  if (file.contents) {
    w.unsigned_int(2);
    w.bytes(*file.contents);
  }
}

WireResult<ClipboardFile> decode_clipboard_file(CborReader& r) {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
  std::optional<std::vector<std::uint8_t>> contents;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(path, r.read_text());
      case 1:
        return set_optional(r, size, [&] { return r.read_u64(); });
      case 2:
        return set_optional(r, contents, [&] { return r.read_bytes(); });
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!path) return std::unexpected(missing(0, "ClipboardFile::path", *at));
  return ClipboardFile{std::move(*path), size, std::move(contents)};
}

void encode(CborWriter& w, const ClipboardContent& c) {
  w.map((c.text ? 1 : 0) + (c.html ? 1 : 0) + (c.image ? 1 : 0) + 1 + (c.offer ? 1 : 0));
  if (c.text) {
    w.unsigned_int(0);
    w.text(*c.text);
  }
  if (c.html) {
    w.unsigned_int(1);
    w.text(*c.html);
  }
  if (c.image) {
    w.unsigned_int(2);
    encode(w, *c.image);
  }
  w.unsigned_int(3);
  w.array(c.files.size());
  for (const auto& f : c.files) encode(w, f);
  if (c.offer) {
    w.unsigned_int(4);
    w.unsigned_int(*c.offer);
  }
}

WireResult<ClipboardContent> decode_clipboard_content(CborReader& r) {
  std::optional<std::string> text, html;
  std::optional<ClipboardImage> image;
  std::optional<std::vector<ClipboardFile>> files;
  std::optional<std::uint64_t> offer;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set_optional(r, text, [&] { return r.read_text(); });
      case 1:
        return set_optional(r, html, [&] { return r.read_text(); });
      case 2:
        return set_optional(r, image, [&] { return decode_clipboard_image(r); });
      case 3:
        return set(files, read_list<ClipboardFile>(r, [&] { return decode_clipboard_file(r); }));
      case 4:
        return set_optional(r, offer, [&] { return r.read_u64(); });
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!files) return std::unexpected(missing(3, "ClipboardContent::files", *at));
  return ClipboardContent{std::move(text), std::move(html), std::move(image), std::move(*files),
                          offer};
}

// ---- data connections ----

void encode(CborWriter& w, const DataPurpose& purpose) {
  w.variant(purpose.index());
  w.map(1);
  w.unsigned_int(0);
  std::visit(
      [&](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, DataFetch>) {
          w.unsigned_int(p.offer);
        } else {
          w.unsigned_int(p.token);
        }
      },
      purpose);
}

namespace {
WireResult<std::uint64_t> read_single_u64(CborReader& r, const char* name, std::size_t start) {
  std::optional<std::uint64_t> value;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    if (key == 0) return set(value, r.read_u64());
    return false;
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!value) return std::unexpected(missing(0, name, start));
  return *value;
}
}  // namespace

WireResult<DataPurpose> decode_data_purpose(CborReader& r) {
  auto e = read_enum_start(r);
  if (!e) return std::unexpected(std::move(e.error()));
  const std::size_t start = e->array.position;
  WireResult<DataPurpose> value = std::unexpected(WireDecodeError{});
  if (e->index == 0) {
    auto offer = read_single_u64(r, "DataPurpose::Fetch::offer", start);
    if (!offer) return std::unexpected(std::move(offer.error()));
    value = DataFetch{*offer};
  } else if (e->index == 1) {
    auto token = read_single_u64(r, "DataPurpose::Serve::token", start);
    if (!token) return std::unexpected(std::move(token.error()));
    value = DataServe{*token};
  } else {
    return std::unexpected(CborReader::unknown_variant(e->index, e->index_position));
  }
  return close_enum(r, *e, std::move(value));
}

void encode(CborWriter& w, const DataOpen& open) {
  w.map(2);
  w.unsigned_int(0);
  w.unsigned_int(open.machine_id);
  w.unsigned_int(1);
  encode(w, open.purpose);
}

WireResult<DataOpen> decode_data_open(CborReader& r) {
  std::optional<std::uint64_t> machine;
  std::optional<DataPurpose> purpose;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(machine, r.read_u64());
      case 1:
        return set(purpose, decode_data_purpose(r));
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!machine) return std::unexpected(missing(0, "DataOpen::machine_id", *at));
  if (!purpose) return std::unexpected(missing(1, "DataOpen::purpose", *at));
  return DataOpen{*machine, *purpose};
}

void encode(CborWriter& w, const ServeOfferMessage& m) {
  w.map(2);
  w.unsigned_int(0);
  w.unsigned_int(m.offer);
  w.unsigned_int(1);
  w.unsigned_int(m.token);
}

WireResult<ServeOfferMessage> decode_serve_offer_message(CborReader& r) {
  std::optional<std::uint64_t> offer, token;
  auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
    switch (key) {
      case 0:
        return set(offer, r.read_u64());
      case 1:
        return set(token, r.read_u64());
      default:
        return false;
    }
  });
  if (!at) return std::unexpected(std::move(at.error()));
  if (!offer) return std::unexpected(missing(0, "ServeOfferMessage::offer", *at));
  if (!token) return std::unexpected(missing(1, "ServeOfferMessage::token", *at));
  return ServeOfferMessage{*offer, *token};
}

void encode(CborWriter& w, const DataMessage& message) {
  w.variant(message.index());
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, DataRequest>) {
          w.map(4);
          w.unsigned_int(0);
          w.unsigned_int(m.offer);
          w.unsigned_int(1);
          w.unsigned_int(m.file);
          w.unsigned_int(2);
          w.unsigned_int(m.offset);
          w.unsigned_int(3);
          w.unsigned_int(m.size);
        } else if constexpr (std::is_same_v<T, DataReady>) {
          w.map(1);
          w.unsigned_int(0);
          w.unsigned_int(m.length);
        } else {
          w.map(1);
          w.unsigned_int(0);
          w.text(m.reason);
        }
      },
      message);
}

WireResult<DataMessage> decode_data_message(CborReader& r) {
  auto e = read_enum_start(r);
  if (!e) return std::unexpected(std::move(e.error()));
  const std::size_t start = e->array.position;
  WireResult<DataMessage> value = std::unexpected(WireDecodeError{});
  switch (e->index) {
    case 0: {
      std::optional<std::uint64_t> offer, offset, size;
      std::optional<std::uint32_t> file;
      auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
        switch (key) {
          case 0:
            return set(offer, r.read_u64());
          case 1:
            return set(file, r.read_u32());
          case 2:
            return set(offset, r.read_u64());
          case 3:
            return set(size, r.read_u64());
          default:
            return false;
        }
      });
      if (!at) return std::unexpected(std::move(at.error()));
      if (!offer) return std::unexpected(missing(0, "DataMessage::Request::offer", start));
      if (!file) return std::unexpected(missing(1, "DataMessage::Request::file", start));
      if (!offset) return std::unexpected(missing(2, "DataMessage::Request::offset", start));
      if (!size) return std::unexpected(missing(3, "DataMessage::Request::size", start));
      value = DataRequest{*offer, *file, *offset, *size};
      break;
    }
    case 1: {
      auto length = read_single_u64(r, "DataMessage::Ready::length", start);
      if (!length) return std::unexpected(std::move(length.error()));
      value = DataReady{*length};
      break;
    }
    case 2: {
      std::optional<std::string> reason;
      auto at = read_record(r, [&](std::int64_t key) -> WireResult<bool> {
        if (key == 0) return set(reason, r.read_text());
        return false;
      });
      if (!at) return std::unexpected(std::move(at.error()));
      if (!reason) return std::unexpected(missing(0, "DataMessage::Refused::reason", start));
      value = DataRefused{std::move(*reason)};
      break;
    }
    default:
      return std::unexpected(CborReader::unknown_variant(e->index, e->index_position));
  }
  return close_enum(r, *e, std::move(value));
}

}  // namespace velkaro::core::protocol
