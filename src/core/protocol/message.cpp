#include "core/protocol/message.hpp"

#include <array>

#include "core/protocol/record_codec.hpp"

namespace velkaro::core::protocol {

namespace {

constexpr std::size_t kVariants = std::variant_size_v<Message>;

// Wire index and name of each alternative of Message, in alternative order.
constexpr std::array<std::uint64_t, kVariants> kWireIndex = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                                             9, 10, 11, 12, 13, 14, 15, 16, 18};
constexpr std::array<std::string_view, kVariants> kNames = {
    "Hello",        "Welcome",       "Input",          "MouseMove",    "Clipboard",
    "SwitchTo",     "MonitorUpdate", "TopologyUpdate", "InputEnabled", "Ping",
    "Pong",         "Goodbye",       "Notice",         "DataOpen",     "ServeOffer",
    "PairingNonce", "PointerHeld",   "PointerKept"};

// The detail of an unnamed payload's missing value, e.g. "Message::Input::_0".
constexpr std::array<const char*, kVariants> kPayloadNames = {
    "Message::Hello::_0",         "Message::Welcome::_0",        "Message::Input::_0",
    "Message::MouseMove::_0",     "Message::Clipboard::_0",      "Message::SwitchTo::_0",
    "Message::MonitorUpdate::_0", "Message::TopologyUpdate::_0", "Message::InputEnabled::_0",
    "Message::Ping::_0",          "Message::Pong::_0",           "Message::Goodbye::_0",
    "Message::Notice::_0",        "Message::DataOpen::_0",       "Message::ServeOffer::_0",
    "Message::PairingNonce::_0",  "Message::PointerHeld::_0",    "Message::PointerKept::_0"};

template <typename T>
constexpr bool kHasPayload =
    !std::is_same_v<T, Ping> && !std::is_same_v<T, Pong> && !std::is_same_v<T, Goodbye>;

template <typename T>
WireResult<T> decode_payload(CborReader& r) {
  if constexpr (std::is_same_v<T, HelloMessage>) return decode_hello_message(r);
  if constexpr (std::is_same_v<T, WelcomeMessage>) return decode_welcome_message(r);
  if constexpr (std::is_same_v<T, InputEvent>) return decode_input_event(r);
  if constexpr (std::is_same_v<T, MouseMoveEvent>) return decode_mouse_move_event(r);
  if constexpr (std::is_same_v<T, ClipboardChunk>) return decode_clipboard_chunk(r);
  if constexpr (std::is_same_v<T, SwitchMessage>) return decode_switch_message(r);
  if constexpr (std::is_same_v<T, MonitorUpdateMessage>) return decode_monitor_update_message(r);
  if constexpr (std::is_same_v<T, TopologyUpdateMessage>) {
    return decode_topology_update_message(r);
  }
  if constexpr (std::is_same_v<T, InputEnabledMessage>) return decode_input_enabled_message(r);
  if constexpr (std::is_same_v<T, NoticeMessage>) return decode_notice_message(r);
  if constexpr (std::is_same_v<T, DataOpen>) return decode_data_open(r);
  if constexpr (std::is_same_v<T, ServeOfferMessage>) return decode_serve_offer_message(r);
  if constexpr (std::is_same_v<T, PairingNonceMessage>) return decode_pairing_nonce_message(r);
  if constexpr (std::is_same_v<T, PointerHeldMessage>) return decode_pointer_held_message(r);
  if constexpr (std::is_same_v<T, PointerKeptMessage>) return decode_pointer_kept_message(r);
}

// Reads the payload item of alternative I, after the variant index.
template <std::size_t I>
WireResult<Message> decode_alternative(CborReader& r, std::size_t start) {
  using T = std::variant_alternative_t<I, Message>;
  if constexpr (!kHasPayload<T>) {
    if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
    return Message{std::in_place_index<I>};
  } else {
    auto array = r.enter_array();
    if (!array) return std::unexpected(std::move(array.error()));
    auto more = r.has_next(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(CborReader::missing(0, kPayloadNames[I], start));
    auto value = decode_payload<T>(r);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto f = r.finish(*array); !f) return std::unexpected(std::move(f.error()));
    return Message{std::in_place_index<I>, std::move(*value)};
  }
}

using Decoder = WireResult<Message> (*)(CborReader&, std::size_t);

template <std::size_t... I>
constexpr std::array<Decoder, kVariants> make_decoders(std::index_sequence<I...>) {
  return {&decode_alternative<I>...};
}
constexpr auto kDecoders = make_decoders(std::make_index_sequence<kVariants>{});

// The alternative of a wire index, or -1 for an index this release does not know.
constexpr int alternative_of(std::int64_t wire_index) {
  if (wire_index < 0 || wire_index > 18 || wire_index == 17) return -1;
  return wire_index == 18 ? 17 : static_cast<int>(wire_index);
}

}  // namespace

std::uint64_t message_wire_index(const Message& message) { return kWireIndex[message.index()]; }

std::string_view message_variant_name(const Message& message) { return kNames[message.index()]; }

void encode_message_into(const Message& message, std::vector<std::uint8_t>& out) {
  CborWriter w(out);
  w.variant(kWireIndex[message.index()]);
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (kHasPayload<T>) {
          w.array(1);
          encode(w, payload);
        } else {
          w.array(0);
        }
      },
      message);
}

std::vector<std::uint8_t> encode_message(const Message& message) {
  std::vector<std::uint8_t> out;
  out.reserve(32);  // input and pointer messages fit, so they cost one allocation
  encode_message_into(message, out);
  return out;
}

WireResult<Message> decode_message(std::span<const std::uint8_t> bytes) {
  CborReader r(bytes);
  auto array = r.enter_enum();
  if (!array) return std::unexpected(std::move(array.error()));
  (void)r.has_next(*array);
  const std::size_t index_position = r.position();
  auto index = r.read_i64();
  if (!index) return std::unexpected(std::move(index.error()));
  (void)r.has_next(*array);
  const int alternative = alternative_of(*index);
  if (alternative < 0) return std::unexpected(CborReader::unknown_variant(*index, index_position));
  return kDecoders[static_cast<std::size_t>(alternative)](r, array->position);
}

}  // namespace velkaro::core::protocol
