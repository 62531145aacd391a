#include "core/protocol/record_codec.hpp"

#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "core/protocol/peer_record_tables.hpp"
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
double finite_scale(double scale, std::string_view record) {
  if (std::isfinite(scale)) return scale;
  protocol_log().debug("{} from a peer has scale {}; using 1.0", record, scale);
  return 1.0;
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

// ---- writing from the tables ----

template <typename T>
constexpr bool kIsList = false;
template <typename T>
constexpr bool kIsList<std::vector<T>> = true;

template <TableRecord R>
void write_record(CborWriter& w, const R& record);
template <TableVariant V>
void write_variant(CborWriter& w, const V& value);

// One value in the form its field names (or its type gives).
template <FieldForm F, typename T>
void write_value(CborWriter& w, const T& value) {
  if constexpr (F == FieldForm::kBytes) {
    w.bytes(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_same_v<T, double>) {
    w.float64(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    w.signed_int(value);
  } else if constexpr (std::is_unsigned_v<T>) {
    w.unsigned_int(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.text(value);
  } else if constexpr (std::is_same_v<T, MonitorId>) {
    w.unsigned_int(value.value);
  } else if constexpr (std::is_same_v<T, MouseButton>) {
    encode(w, value);
  } else if constexpr (kIsList<T>) {
    static_assert(!std::is_same_v<T, std::vector<std::uint8_t>>,
                  "a byte string is named in its table with bytes()");
    w.array(value.size());
    for (const auto& item : value) write_value<FieldForm::kByType>(w, item);
  } else if constexpr (TableVariant<T>) {
    write_variant(w, value);
  } else {
    write_record(w, value);
  }
}

// A map of the present fields, each under its position as key.
template <TableRecord R>
void write_record(CborWriter& w, const R& record) {
  std::uint64_t present = 0;
  for_each_field<R>([&](const auto& f) {
    if constexpr (FieldOf<decltype(f)>::kKind == FieldKind::kOptional) {
      present += (record.*(f.member)).has_value() ? 1 : 0;
    } else {
      ++present;
    }
  });
  w.map(present);
  for_each_indexed_field<R>([&](const auto& f, auto key) {
    using Fd = FieldOf<decltype(f)>;
    const auto& value = record.*(f.member);
    if constexpr (Fd::kKind == FieldKind::kOptional) {
      if (!value) return;
      w.unsigned_int(key);
      write_value<Fd::kForm>(w, *value);
    } else {
      w.unsigned_int(key);
      write_value<Fd::kForm>(w, value);
    }
  });
}

template <TableVariant V>
void write_variant(CborWriter& w, const V& value) {
  w.variant(value.index());
  std::visit([&](const auto& alternative) { write_record(w, alternative); }, value);
}

// ---- reading from the tables ----

template <TableRecord R>
WireResult<R> read_record(CborReader& r, std::string_view variant, std::optional<std::size_t> at);
template <TableVariant V>
WireResult<V> read_variant(CborReader& r);

// A list grows one element at a time, whatever count the array declares.
template <typename T>
WireResult<std::vector<T>> read_list(CborReader& r);

template <FieldForm F, typename T>
WireResult<T> read_value(CborReader& r) {
  if constexpr (F == FieldForm::kBytes) {
    return r.read_bytes();
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool();
  } else if constexpr (std::is_same_v<T, double>) {
    return r.read_f64();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return r.read_i32();
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return r.read_u16();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return r.read_u32();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.read_u64();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_text();
  } else if constexpr (std::is_same_v<T, MonitorId>) {
    auto v = r.read_u64();
    if (!v) return std::unexpected(std::move(v.error()));
    return MonitorId{*v};
  } else if constexpr (std::is_same_v<T, MouseButton>) {
    return decode_mouse_button(r);
  } else if constexpr (kIsList<T>) {
    return read_list<typename T::value_type>(r);
  } else if constexpr (TableVariant<T>) {
    return read_variant<T>(r);
  } else {
    return read_record<T>(r, {}, std::nullopt);
  }
}

template <typename T>
WireResult<std::vector<T>> read_list(CborReader& r) {
  auto array = r.enter_array();
  if (!array) return std::unexpected(std::move(array.error()));
  std::vector<T> items;
  for (;;) {
    auto more = r.has_next(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto item = read_value<FieldForm::kByType, T>(r);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  if (auto f = r.finish(*array); !f) return std::unexpected(std::move(f.error()));
  return items;
}

// Reads one field's value into the record. An optional field: null or a
// value that names an unknown variant leaves it absent; any other failure
// fails the record.
template <typename R, typename Fd>
WireResult<bool> read_field(CborReader& r, R& record, const Fd& f) {
  auto& slot = record.*(f.member);
  if constexpr (Fd::kKind == FieldKind::kOptional) {
    if (r.next_is_null()) {
      r.skip_null();
      slot.reset();
      return true;
    }
    const auto mark = r.mark();
    auto value = read_value<Fd::kForm, typename Fd::Type::value_type>(r);
    if (!value) {
      if (value.error().kind != Kind::UnknownVariant) {
        return std::unexpected(std::move(value.error()));
      }
      r.rewind(mark);
      if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
      slot.reset();
      return true;
    }
    slot = std::move(*value);
  } else {
    auto value = read_value<Fd::kForm, typename Fd::Type>(r);
    if (!value) return std::unexpected(std::move(value.error()));
    slot = std::move(*value);
  }
  return true;
}

// Reads the value of the field that `key` names, from field I on; answers
// false for a key that names none. Unrolled over the table, so a key costs
// what a switch would.
template <TableRecord R, std::size_t I = 0>
WireResult<bool> read_keyed_field(CborReader& r, R& record, std::int64_t key) {
  if constexpr (I == field_count<R>()) {
    return false;
  } else {
    if (key == static_cast<std::int64_t>(I)) {
      return read_field(r, record, std::get<I>(RecordTraits<R>::kFields));
    }
    return read_keyed_field<R, I + 1>(r, record, key);
  }
}

// One bit for each required field, at its key.
template <TableRecord R>
constexpr std::uint64_t required_keys() {
  std::uint64_t keys = 0;
  for_each_indexed_field<R>([&](const auto& f, auto key) {
    if constexpr (FieldOf<decltype(f)>::kKind == FieldKind::kRequired) {
      keys |= std::uint64_t{1} << key;
    }
  });
  return keys;
}

// The name a missing field is reported by: "MonitorInfo::id", or within an
// enumeration "InputEvent::KeyDown::scancode".
template <TableRecord R>
std::string field_path(std::string_view variant, std::size_t key) {
  std::string path;
  if (!variant.empty()) {
    path += variant;
    path += "::";
  }
  path += RecordTraits<R>::kName;
  path += "::";
  for_each_indexed_field<R>([&](const auto& f, auto i) {
    if (i == key) path += f.name;
  });
  return path;
}

// Reads a map of field entries; a key that names no field is skipped with its
// value, and a key met again replaces the value read before. The first
// required field without a key fails the record, positioned at `at` (an
// enumeration's start) or else at the map's start.
template <TableRecord R>
WireResult<R> read_record(CborReader& r, std::string_view variant, std::optional<std::size_t> at) {
  static_assert(field_count<R>() <= 64);
  auto map = r.enter_map();
  if (!map) return std::unexpected(std::move(map.error()));
  R record{};
  std::uint64_t seen = 0;
  for (;;) {
    auto more = r.has_next(*map);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto key = r.read_i64();
    if (!key) return std::unexpected(std::move(key.error()));
    auto known = read_keyed_field(r, record, *key);
    if (!known) return std::unexpected(std::move(known.error()));
    if (*known) {
      seen |= std::uint64_t{1} << *key;
    } else if (auto s = r.skip(); !s) {
      return std::unexpected(std::move(s.error()));
    }
  }
  if (auto f = r.finish(*map); !f) return std::unexpected(std::move(f.error()));
  constexpr std::uint64_t kRequired = required_keys<R>();
  if (const std::uint64_t absent = kRequired & ~seen; absent != 0) {
    const auto key = static_cast<std::size_t>(std::countr_zero(absent));
    return std::unexpected(CborReader::missing(
        static_cast<std::int64_t>(key), field_path<R>(variant, key), at.value_or(map->position)));
  }
  for_each_field<R>([&](const auto& f) {
    if constexpr (FieldOf<decltype(f)>::kForm == FieldForm::kScale) {
      record.*(f.member) = finite_scale(record.*(f.member), RecordTraits<R>::kName);
    }
  });
  return record;
}

// The fields of alternative `e.index`, from alternative I on; their failures
// are positioned at the enumeration's array.
template <TableVariant V, std::size_t I = 0>
WireResult<V> read_alternative(CborReader& r, const EnumStart& e) {
  if constexpr (I == std::variant_size_v<V>) {
    return std::unexpected(CborReader::unknown_variant(e.index, e.index_position));
  } else {
    if (e.index != static_cast<std::int64_t>(I)) return read_alternative<V, I + 1>(r, e);
    auto fields =
        read_record<std::variant_alternative_t<I, V>>(r, VariantTraits<V>::kName, e.array.position);
    if (!fields) return std::unexpected(std::move(fields.error()));
    return V{std::in_place_index<I>, std::move(*fields)};
  }
}

// A two-item array of the alternative's index and its fields.
template <TableVariant V>
WireResult<V> read_variant(CborReader& r) {
  auto e = read_enum_start(r);
  if (!e) return std::unexpected(std::move(e.error()));
  return close_enum(r, *e, read_alternative<V>(r, *e));
}

template <typename T>
WireResult<T> decode_value(CborReader& r) {
  return read_value<FieldForm::kByType, T>(r);
}

template <typename T>
void encode_value(CborWriter& w, const T& value) {
  write_value<FieldForm::kByType>(w, value);
}

}  // namespace

// ---- the one enumeration with a payload of its own ----

void encode(CborWriter& w, MouseButton button) {
  w.variant(static_cast<std::uint64_t>(button.kind));
  if (button.kind == MouseButton::Kind::Other) {
    w.array(1);
    w.unsigned_int(button.number);
  } else {
    w.array(0);
  }
}

// Left .. Forward carry an empty array; Other a one-item array of its
// number, further items skipped.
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
  auto array = r.enter_array();
  if (!array) return std::unexpected(std::move(array.error()));
  auto more = r.has_next(*array);
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more)
    return std::unexpected(CborReader::missing(0, "MouseButton::Other::_0", e->array.position));
  auto number = r.read_u8();
  if (!number) return std::unexpected(std::move(number.error()));
  if (auto f = r.finish(*array); !f) return std::unexpected(std::move(f.error()));
  return close_enum<MouseButton>(r, *e, MouseButton::other(*number));
}

// ---- every other record, from its table ----

void encode(CborWriter& w, const InputEvent& v) { encode_value(w, v); }
void encode(CborWriter& w, const MouseMoveEvent& v) { encode_value(w, v); }
void encode(CborWriter& w, const MonitorInfo& v) { encode_value(w, v); }
void encode(CborWriter& w, const HelloMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const WelcomeMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const PairingNonceMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const SwitchMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const MonitorUpdateMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const InputEnabledMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const NoticeMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const PointerHeldMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const PointerKeptMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const TopologySnapshotMonitor& v) { encode_value(w, v); }
void encode(CborWriter& w, const TopologySnapshotMachine& v) { encode_value(w, v); }
void encode(CborWriter& w, const TopologySnapshotConnection& v) { encode_value(w, v); }
void encode(CborWriter& w, const TopologySnapshot& v) { encode_value(w, v); }
void encode(CborWriter& w, const TopologyUpdateMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const ClipboardChunk& v) { encode_value(w, v); }
void encode(CborWriter& w, const ClipboardImage& v) { encode_value(w, v); }
void encode(CborWriter& w, const ClipboardFile& v) { encode_value(w, v); }
void encode(CborWriter& w, const ClipboardContent& v) { encode_value(w, v); }
void encode(CborWriter& w, const DataPurpose& v) { encode_value(w, v); }
void encode(CborWriter& w, const DataOpen& v) { encode_value(w, v); }
void encode(CborWriter& w, const ServeOfferMessage& v) { encode_value(w, v); }
void encode(CborWriter& w, const DataMessage& v) { encode_value(w, v); }

WireResult<InputEvent> decode_input_event(CborReader& r) { return decode_value<InputEvent>(r); }
WireResult<MouseMoveEvent> decode_mouse_move_event(CborReader& r) {
  return decode_value<MouseMoveEvent>(r);
}
WireResult<MonitorInfo> decode_monitor_info(CborReader& r) { return decode_value<MonitorInfo>(r); }
WireResult<HelloMessage> decode_hello_message(CborReader& r) {
  return decode_value<HelloMessage>(r);
}
WireResult<WelcomeMessage> decode_welcome_message(CborReader& r) {
  return decode_value<WelcomeMessage>(r);
}
WireResult<PairingNonceMessage> decode_pairing_nonce_message(CborReader& r) {
  return decode_value<PairingNonceMessage>(r);
}
WireResult<SwitchMessage> decode_switch_message(CborReader& r) {
  return decode_value<SwitchMessage>(r);
}
WireResult<MonitorUpdateMessage> decode_monitor_update_message(CborReader& r) {
  return decode_value<MonitorUpdateMessage>(r);
}
WireResult<InputEnabledMessage> decode_input_enabled_message(CborReader& r) {
  return decode_value<InputEnabledMessage>(r);
}
WireResult<NoticeMessage> decode_notice_message(CborReader& r) {
  return decode_value<NoticeMessage>(r);
}
WireResult<PointerHeldMessage> decode_pointer_held_message(CborReader& r) {
  return decode_value<PointerHeldMessage>(r);
}
WireResult<PointerKeptMessage> decode_pointer_kept_message(CborReader& r) {
  return decode_value<PointerKeptMessage>(r);
}
WireResult<TopologySnapshotMonitor> decode_topology_snapshot_monitor(CborReader& r) {
  return decode_value<TopologySnapshotMonitor>(r);
}
WireResult<TopologySnapshotMachine> decode_topology_snapshot_machine(CborReader& r) {
  return decode_value<TopologySnapshotMachine>(r);
}
WireResult<TopologySnapshotConnection> decode_topology_snapshot_connection(CborReader& r) {
  return decode_value<TopologySnapshotConnection>(r);
}
WireResult<TopologySnapshot> decode_topology_snapshot(CborReader& r) {
  return decode_value<TopologySnapshot>(r);
}
WireResult<TopologyUpdateMessage> decode_topology_update_message(CborReader& r) {
  return decode_value<TopologyUpdateMessage>(r);
}
WireResult<ClipboardChunk> decode_clipboard_chunk(CborReader& r) {
  return decode_value<ClipboardChunk>(r);
}
WireResult<ClipboardImage> decode_clipboard_image(CborReader& r) {
  return decode_value<ClipboardImage>(r);
}
WireResult<ClipboardFile> decode_clipboard_file(CborReader& r) {
  return decode_value<ClipboardFile>(r);
}
WireResult<ClipboardContent> decode_clipboard_content(CborReader& r) {
  return decode_value<ClipboardContent>(r);
}
WireResult<DataPurpose> decode_data_purpose(CborReader& r) { return decode_value<DataPurpose>(r); }
WireResult<DataOpen> decode_data_open(CborReader& r) { return decode_value<DataOpen>(r); }
WireResult<ServeOfferMessage> decode_serve_offer_message(CborReader& r) {
  return decode_value<ServeOfferMessage>(r);
}
WireResult<DataMessage> decode_data_message(CborReader& r) { return decode_value<DataMessage>(r); }

}  // namespace velkaro::core::protocol
