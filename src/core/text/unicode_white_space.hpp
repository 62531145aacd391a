#pragma once
// Code points with the Unicode White_Space property (PropList.txt, Unicode
// 15.0), as closed ranges. Generated from the property file; regenerate
// rather than edit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "runtime/utf8.hpp"

namespace velkaro::core {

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

namespace detail {

// The code point that starts at `i` and its length; invalid bytes count as
// one non-space unit.
inline std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto step = runtime::decode_utf8(s.substr(i));
  if (!step.valid()) return {0xFFFFFFFFu, 1};
  return {step.code_point, step.length};
}

// The start of the code point that ends just before `end`.
inline std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  std::size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  auto [cp, len] = decode_at(s, i);
  if (i + len != end) return end - 1;
  (void)cp;
  return i;
}

}  // namespace detail

// Removes Unicode white space from both ends of UTF-8 text.
inline std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = detail::decode_at(text, begin);
    if (!is_unicode_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto start = detail::previous_start(text, end);
    auto [cp, len] = detail::decode_at(text, start);
    if (start < begin || start + len != end || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velkaro::core
