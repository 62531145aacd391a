#include "core/protocol/message.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/protocol/record_codec.hpp"

namespace velkaro::core::protocol {

namespace {

// One row of the message table: the alternative's index on the wire, its
// name, and the decoder of its payload record. A message whose record has no
// fields (Ping, Pong, Goodbye) has no payload, and its row no decoder.
template <typename T>
struct Alternative {
  using Payload = T;
  using Decode = WireResult<T> (*)(CborReader&);
  static constexpr bool kHasPayload = !std::is_empty_v<T>;

  constexpr Alternative(std::uint64_t wire, std::string_view n, Decode d) requires kHasPayload
      : wire_index(wire),
        name(n),
        decode(d) {}
  constexpr Alternative(std::uint64_t wire, std::string_view n) requires(!kHasPayload)
      : wire_index(wire), name(n) {}

  std::uint64_t wire_index;
  std::string_view name;
  Decode decode = nullptr;
};

// Every alternative of Message, in the variant's order. Wire index 17 is
// not used.
constexpr auto kAlternatives = std::tuple{
    Alternative<HelloMessage>{0, "Hello", &decode_hello_message},
    Alternative<WelcomeMessage>{1, "Welcome", &decode_welcome_message},
    Alternative<InputEvent>{2, "Input", &decode_input_event},
    Alternative<MouseMoveEvent>{3, "MouseMove", &decode_mouse_move_event},
    Alternative<ClipboardChunk>{4, "Clipboard", &decode_clipboard_chunk},
    Alternative<SwitchMessage>{5, "SwitchTo", &decode_switch_message},
    Alternative<MonitorUpdateMessage>{6, "MonitorUpdate", &decode_monitor_update_message},
    Alternative<TopologyUpdateMessage>{7, "TopologyUpdate", &decode_topology_update_message},
    Alternative<InputEnabledMessage>{8, "InputEnabled", &decode_input_enabled_message},
    Alternative<Ping>{9, "Ping"},
    Alternative<Pong>{10, "Pong"},
    Alternative<Goodbye>{11, "Goodbye"},
    Alternative<NoticeMessage>{12, "Notice", &decode_notice_message},
    Alternative<DataOpen>{13, "DataOpen", &decode_data_open},
    Alternative<ServeOfferMessage>{14, "ServeOffer", &decode_serve_offer_message},
    Alternative<PairingNonceMessage>{15, "PairingNonce", &decode_pairing_nonce_message},
    Alternative<PointerHeldMessage>{16, "PointerHeld", &decode_pointer_held_message},
    Alternative<PointerKeptMessage>{18, "PointerKept", &decode_pointer_kept_message}};

constexpr std::size_t kVariants = std::variant_size_v<Message>;

template <std::size_t I>
using RowOf = std::remove_cvref_t<decltype(std::get<I>(kAlternatives))>;

// The table names each alternative once, in the variant's order.
static_assert(std::tuple_size_v<decltype(kAlternatives)> == kVariants);
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
  return (std::is_same_v<typename RowOf<I>::Payload, std::variant_alternative_t<I, Message>> &&
          ...);
}(std::make_index_sequence<kVariants>{}));

template <typename F>
constexpr auto per_alternative(F f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{f(std::get<I>(kAlternatives))...};
  }
  (std::make_index_sequence<kVariants>{});
}

constexpr auto kWireIndex = per_alternative([](const auto& a) { return a.wire_index; });
constexpr auto kNames = per_alternative([](const auto& a) { return a.name; });

// The alternative of each wire index up to the highest, -1 for an unused one.
constexpr std::uint64_t kHighestWireIndex = kWireIndex.back();
constexpr auto kAlternativeOfWire = [] {
  std::array<int, kHighestWireIndex + 1> of{};
  of.fill(-1);
  for (std::size_t i = 0; i < kVariants; ++i) of[kWireIndex[i]] = static_cast<int>(i);
  return of;
}();

// Reads the payload item of alternative I, after the variant index.
template <std::size_t I>
WireResult<Message> decode_alternative(CborReader& r, std::size_t start) {
  constexpr const auto& row = std::get<I>(kAlternatives);
  if constexpr (!RowOf<I>::kHasPayload) {
    if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
    return Message{std::in_place_index<I>};
  } else {
    auto array = r.enter_array();
    if (!array) return std::unexpected(std::move(array.error()));
    auto more = r.has_next(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      // The detail of an unnamed payload's missing value, e.g. "Message::Input::_0".
      return std::unexpected(
          CborReader::missing(0, "Message::" + std::string(row.name) + "::_0", start));
    }
    auto value = row.decode(r);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto f = r.finish(*array); !f) return std::unexpected(std::move(f.error()));
    return Message{std::in_place_index<I>, std::move(*value)};
  }
}

using Decoder = WireResult<Message> (*)(CborReader&, std::size_t);

constexpr auto kDecoders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Decoder, kVariants>{&decode_alternative<I>...};
}
(std::make_index_sequence<kVariants>{});

// The alternative of a wire index, or -1 for an index this release does not know.
constexpr int alternative_of(std::int64_t wire_index) {
  if (wire_index < 0 || static_cast<std::uint64_t>(wire_index) > kHighestWireIndex) return -1;
  return kAlternativeOfWire[static_cast<std::size_t>(wire_index)];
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
        if constexpr (Alternative<T>::kHasPayload) {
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
