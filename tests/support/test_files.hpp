#pragma once

// Files with known bytes for the tests that serve or fetch them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace velkaro::testing {

// `n` bytes whose pattern shifts every 251 bytes, so that a piece read from
// the wrong place seldom matches.
inline std::vector<std::uint8_t> shifting_pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
  return b;
}

// Writes `bytes` as the whole of the file at `path`.
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velkaro::testing
