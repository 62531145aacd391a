#pragma once

// One copied clipboard as it travels between machines: its encoding and its
// one-line summary for logs and notices.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "core/protocol/wire_decode_error.hpp"

namespace velkaro::core::protocol {

std::vector<std::uint8_t> encode_clipboard_content(const ClipboardContent& content);
// Reads one content from the start of `bytes`; bytes after it are ignored.
WireResult<ClipboardContent> decode_clipboard_content(std::span<const std::uint8_t> bytes);

// "text of 2 characters, HTML, image of 640x480, 2 files and 1 folders of 3 KB",
// or the empty text for an empty content.
std::string describe_clipboard_content(const ClipboardContent& content);

}  // namespace velkaro::core::protocol
