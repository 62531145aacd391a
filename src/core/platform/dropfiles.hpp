#pragma once

// The DROPFILES block of a Windows file list (CF_HDROP): a 20-byte header
// whose pFiles gives the offset of the names, then each name followed by a
// NUL, and one more NUL at the end. Wide names when fWide is 1.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkaro::core::platform {

inline constexpr std::uint32_t kDropfilesHeaderSize = 20;

// pFiles 20, fWide 1, the names as UTF-16 little-endian.
std::vector<std::uint8_t> build_dropfiles(std::span<const std::u16string> paths);

// The names of the list. Nothing when pFiles lies outside the block, the
// list runs past the block or is not ended by a double NUL, or a wide name
// is not valid UTF-16. Names that are not wide are read as Latin-1.
std::optional<std::vector<std::u16string>> read_dropfiles(std::span<const std::uint8_t> block);

}  // namespace velkaro::core::platform
