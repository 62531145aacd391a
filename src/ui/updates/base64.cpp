#include "ui/updates/base64.hpp"

#include <array>
#include <cstdint>

namespace velkaro::ui::updates {

namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}

constexpr auto kTable = make_table();

std::string at(std::string_view what, std::size_t offset) {
  return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return fail("the length " + std::to_string(text.size()) + " is not a multiple of 4");
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    std::uint32_t bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[group + i];
      if (c == '=') {
        // Padding stands only in the last two places of the last group.
        if (!last || i < 2) return fail(at("misplaced padding", group + i));
        ++padding;
        bits <<= 6;
        continue;
      }
      const auto v = kTable[static_cast<unsigned char>(c)];
      if (v < 0) return fail(at("invalid character", group + i));
      if (padding != 0) return fail(at("misplaced padding", group + i - 1));
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    const auto stray = padding == 2 ? 0xFFFFu : padding == 1 ? 0xFFu : 0u;
    if ((bits & stray) != 0)
      return fail(at("stray bits in the last character", group + 3 - padding));
    out.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

}  // namespace velkaro::ui::updates
