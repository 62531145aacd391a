#pragma once

// The hexadecimal form of frames that the developer tools read and print.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The bytes of `text`, two hexadecimal digits each, upper or lower case;
// spaces, tabs and line ends between them are skipped. Nothing when another
// character appears or a digit is left over.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text);
