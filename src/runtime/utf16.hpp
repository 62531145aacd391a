#pragma once

// Conversion between UTF-16 (what Windows hands out: file names, window
// titles, clipboard text) and the UTF-8 the rest of the program uses.
// Windows strings are not checked by the system, so either direction may meet
// broken input: a lone surrogate, or bytes that are not UTF-8. Each broken
// piece becomes one U+FFFD and the rest of the text survives.

#include <string>
#include <string_view>

#include "runtime/utf8.hpp"

namespace velkaro::runtime {

// Whether every surrogate of `text` is one half of a pair.
bool is_valid_utf16(std::u16string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; each maximal invalid subsequence (a stray continuation
// byte, a truncated sequence, an overlong form, an encoded surrogate, a value
// past U+10FFFF) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

#ifdef _WIN32
// The same over Windows' wide strings (wchar_t is 16 bits there).
std::string from_wide(std::wstring_view text);
std::wstring to_wide(std::string_view text);
#endif

}  // namespace velkaro::runtime
