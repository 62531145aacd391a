#include "core/platform/dropfiles.hpp"

#include "core/platform/byte_order.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::core::platform {

std::vector<std::uint8_t> build_dropfiles(std::span<const std::u16string> paths) {
  std::vector<std::uint8_t> out(kDropfilesHeaderSize, 0);
  put_u32le(out.data(), kDropfilesHeaderSize);  // pFiles
  put_u32le(out.data() + 16, 1);                // fWide
  auto unit = [&](char16_t c) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  };
  for (const auto& path : paths) {
    for (char16_t c : path) unit(c);
    unit(0);
  }
  unit(0);
  if (paths.empty()) unit(0);  // an empty list is still ended by two NULs
  return out;
}

std::optional<std::vector<std::u16string>> read_dropfiles(std::span<const std::uint8_t> block) {
  if (block.size() < kDropfilesHeaderSize) return std::nullopt;
  const std::uint32_t offset = get_u32le(block.data());
  const bool wide = get_u32le(block.data() + 16) != 0;
  if (offset < kDropfilesHeaderSize || offset > block.size()) return std::nullopt;
  const std::size_t unit_size = wide ? 2 : 1;
  auto unit_at = [&](std::size_t at) -> char16_t {
    if (wide) return static_cast<char16_t>(block[at] | (block[at + 1] << 8));
    return static_cast<char16_t>(block[at]);
  };
  std::vector<std::u16string> paths;
  std::u16string current;
  std::size_t at = offset;
  for (;;) {
    if (block.size() - at < unit_size) return std::nullopt;  // no double NUL in the block
    const char16_t c = unit_at(at);
    at += unit_size;
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    if (current.empty()) break;  // the second NUL of the pair
    if (wide && !runtime::is_valid_utf16(current)) return std::nullopt;
    paths.push_back(std::move(current));
    current.clear();
  }
  return paths;
}

}  // namespace velkaro::core::platform
