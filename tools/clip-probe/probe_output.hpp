#pragma once

// The lines clip-probe prints, the same on every platform.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/clipboard.hpp"

namespace velkaro::tools::clip_probe {

// "\n" and "\\" for a line break and a backslash, so each value is one line.
std::string escape_line(std::string_view text);

// The SHA-256 of the bytes, in lower-case hex.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The clipboard of this platform, or an error printed to stderr and null.
std::unique_ptr<core::platform::SystemClipboard> open_clipboard();

void print_sequence(std::uint32_t n);

}  // namespace velkaro::tools::clip_probe
