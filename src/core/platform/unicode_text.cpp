#include "core/platform/unicode_text.hpp"

#include "runtime/utf16.hpp"

namespace velkaro::core::platform {

std::vector<std::uint8_t> build_unicode_text(std::string_view utf8) {
  const std::u16string wide = runtime::utf8_to_utf16(utf8);
  std::vector<std::uint8_t> out;
  out.reserve((wide.size() + 1) * 2);
  for (char16_t c : wide) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::optional<std::string> read_unicode_text(std::span<const std::uint8_t> block) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    const auto c = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
    if (c == 0) break;
    wide.push_back(c);
  }
  if (!runtime::is_valid_utf16(wide)) return std::nullopt;
  return runtime::utf16_to_utf8(wide);
}

}  // namespace velkaro::core::platform
