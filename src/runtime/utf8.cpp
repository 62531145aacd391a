#include "runtime/utf8.hpp"

#include <cstdint>

namespace velkaro::runtime {

Utf8Step decode_utf8(std::string_view text) {
  Utf8Step step;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) {
    step.code_point = b0;
    step.length = 1;
    return step;
  }
  // The length and the range of the second byte follow from the lead byte;
  // the narrowed ranges rule out overlong forms, surrogates and values past
  // U+10FFFF, so every fault shows at the first byte that cannot be.
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    step.status = Utf8Step::Status::kInvalid;
    step.length = 1;
    step.fault_at = 0;
    return step;
  }
  for (std::size_t j = 1; j < length; ++j) {
    if (j >= text.size()) {
      step.status = Utf8Step::Status::kTruncated;
      step.length = j;
      step.fault_at = j;
      return step;
    }
    const auto b = static_cast<std::uint8_t>(text[j]);
    const std::uint8_t lo = j == 1 ? low : 0x80;
    const std::uint8_t hi = j == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      step.status = Utf8Step::Status::kInvalid;
      step.length = j;
      step.fault_at = j;
      return step;
    }
    c = (c << 6) | (b & 0x3F);
  }
  step.code_point = c;
  step.length = length;
  return step;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto step = decode_utf8(text.substr(i));
    if (!step.valid()) return false;
    i += step.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace velkaro::runtime
