#pragma once

// The Windows clipboard's plain text (CF_UNICODETEXT): UTF-16 little-endian
// ended by a NUL unit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::core::platform {

// The text as UTF-16 little-endian with its NUL.
std::vector<std::uint8_t> build_unicode_text(std::string_view utf8);

// The text up to the first NUL, or to the block's end when a program left
// the NUL out, as UTF-8. Nothing when it is not valid UTF-16.
std::optional<std::string> read_unicode_text(std::span<const std::uint8_t> block);

}  // namespace velkaro::core::platform
