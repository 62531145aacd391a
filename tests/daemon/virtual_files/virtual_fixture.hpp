#pragma once
// Contents that the virtual-file tests share: a folder holding one small
// file, an image offer and a 100-byte file in memory.

#include <cstdint>
#include <vector>

#include "core/platform/png_codec.hpp"
#include "daemon/virtual_files/file_stream_state.hpp"
#include "daemon/virtual_files/virtual_content.hpp"

namespace velkaro::daemon::virtual_files::testing {

using Bytes = std::vector<std::uint8_t>;

// Folder "a" and "a/b.txt" holding "hello".
inline VirtualContent folder_with_file() {
  const std::vector<core::protocol::ClipboardFile> files = {
      {"a", std::nullopt, std::nullopt}, {"a/b.txt", 5, Bytes{'h', 'e', 'l', 'l', 'o'}}};
  return *virtual_files_content(files, std::nullopt);
}

// A 2×1 PNG: one opaque red pixel, one half-transparent green one.
inline Bytes red_green_png() {
  core::platform::DecodedImage image{2, 1, Bytes{255, 0, 0, 255, 0, 255, 0, 128}};
  return *core::platform::encode_png_rgba(image);
}

inline VirtualContent image_content(std::uint32_t width, std::uint32_t height, Bytes png) {
  return *virtual_image_content({width, height, std::move(png)}, "image.png");
}

// Bytes 0 to 99.
inline SharedBytes hundred_bytes() {
  Bytes bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return std::make_shared<const Bytes>(std::move(bytes));
}

}  // namespace velkaro::daemon::virtual_files::testing
