#pragma once

// The "HTML Format" clipboard block: an ASCII header of "Name:value" lines
// whose StartHTML, EndHTML, StartFragment and EndFragment give byte offsets
// into the block, followed by the UTF-8 document that holds the fragment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::core::platform {

// A version 0.9 block around `fragment`, the offsets as 10-digit numbers,
// with one NUL after the document (not counted by EndHTML).
std::vector<std::uint8_t> build_html_format(std::string_view fragment);

// The fragment between StartFragment and EndFragment. Nothing when the
// header lacks them, an offset lies outside the block, the offsets are out
// of order (StartHTML ≤ StartFragment ≤ EndFragment ≤ EndHTML where StartHTML
// and EndHTML are given), or the fragment is not valid UTF-8.
std::optional<std::string> read_html_fragment(std::span<const std::uint8_t> block);

}  // namespace velkaro::core::platform
