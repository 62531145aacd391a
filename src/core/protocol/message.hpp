#pragma once

// The one message type of the peer connection and its two entry points.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "core/protocol/wire_decode_error.hpp"

namespace velkaro::core::protocol {

// The alternatives are in wire order; `message_wire_index` gives the number
// written for each (PointerKept is 18, 17 is unused).
using Message =
    std::variant<HelloMessage, WelcomeMessage, InputEvent, MouseMoveEvent, ClipboardChunk,
                 SwitchMessage, MonitorUpdateMessage, TopologyUpdateMessage, InputEnabledMessage,
                 Ping, Pong, Goodbye, NoticeMessage, DataOpen, ServeOfferMessage,
                 PairingNonceMessage, PointerHeldMessage, PointerKeptMessage>;

std::uint64_t message_wire_index(const Message& message);
// The variant's name, such as "MouseMove".
std::string_view message_variant_name(const Message& message);

// The bytes of one message, without a length prefix.
std::vector<std::uint8_t> encode_message(const Message& message);
// Appends the message's bytes to `out`, so a caller can reuse one buffer.
void encode_message_into(const Message& message, std::vector<std::uint8_t>& out);

// Reads one message from the start of `bytes`; bytes after it are ignored.
WireResult<Message> decode_message(std::span<const std::uint8_t> bytes);

}  // namespace velkaro::core::protocol
