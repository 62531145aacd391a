#pragma once

// The messages after DataOpen on a data connection, each one frame's payload.

#include <cstdint>
#include <span>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "core/protocol/wire_decode_error.hpp"

namespace velkaro::core::protocol {

std::vector<std::uint8_t> encode_data_message(const DataMessage& message);
// Reads one message from the start of `bytes`; bytes after it are ignored.
WireResult<DataMessage> decode_data_message(std::span<const std::uint8_t> bytes);

}  // namespace velkaro::core::protocol
