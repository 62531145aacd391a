#pragma once

// The flat JSON form of a peer message that the developer tools read, such
// as {"type": "MouseMove", "dx": -5, "dy": 3, "timestamp_ms": 1000}: one
// object of strings, integers, numbers and booleans.

#include <optional>
#include <string_view>

#include "core/protocol/message.hpp"

// The message, or nothing when the text is not one these tools can build.
std::optional<velkaro::core::protocol::Message> message_from_json(std::string_view text);
