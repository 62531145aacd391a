#include "core/protocol/clipboard_content.hpp"

#include <fmt/format.h>

#include "core/protocol/record_codec.hpp"

namespace velkaro::core::protocol {

std::vector<std::uint8_t> encode_clipboard_content(const ClipboardContent& content) {
  std::vector<std::uint8_t> out;
  CborWriter w(out);
  encode(w, content);
  return out;
}

WireResult<ClipboardContent> decode_clipboard_content(std::span<const std::uint8_t> bytes) {
  CborReader r(bytes);
  return decode_clipboard_content(r);
}

std::string describe_clipboard_content(const ClipboardContent& content) {
  std::vector<std::string> parts;
  if (content.text) {
    // Unicode scalar values: every byte that does not continue a sequence.
    std::size_t characters = 0;
    for (unsigned char c : *content.text) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    parts.push_back(fmt::format("text of {} characters", characters));
  }
  if (content.html) parts.emplace_back("HTML");
  if (content.image) {
    parts.push_back(fmt::format("image of {}x{}", content.image->width, content.image->height));
  }
  if (!content.files.empty()) {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
    for (const auto& f : content.files) {
      if (!f.size) {
        ++folders;
        continue;
      }
      ++files;
      // Sizes come from a peer: the sum saturates instead of wrapping.
      bytes = *f.size > UINT64_MAX - bytes ? UINT64_MAX : bytes + *f.size;
    }
    const std::uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    parts.push_back(fmt::format("{} files and {} folders of {} KB", files, folders, kb));
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace velkaro::core::protocol
