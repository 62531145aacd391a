#pragma once

// Standard base64 (RFC 4648), read strictly: only the standard alphabet,
// "=" padding where the length needs it, and no stray bits in the last
// character, so that each byte string has exactly one accepted text.

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::updates {

// The decoded bytes, or a description of the first fault.
Result<std::string> decode_base64(std::string_view text);

}  // namespace velkaro::ui::updates
