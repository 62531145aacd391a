#pragma once
// Code points with the Unicode White_Space property (PropList.txt, Unicode
// 15.0), as closed ranges. Generated from the property file; regenerate
// rather than edit.

#include <array>
#include <cstdint>

namespace velkaro::daemon {

struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

inline constexpr std::array<CodePointRange, 10> kWhiteSpaceRanges = {{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

constexpr bool is_unicode_white_space(std::uint32_t cp) {
  for (const auto& r : kWhiteSpaceRanges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

}  // namespace velkaro::daemon
