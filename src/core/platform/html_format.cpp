#include "core/platform/html_format.hpp"

#include <cstdio>

#include "runtime/utf8.hpp"

namespace velkaro::core::platform {
namespace {

constexpr std::string_view kPrefix = "<html><body>\r\n<!--StartFragment-->";
constexpr std::string_view kSuffix = "<!--EndFragment-->\r\n</body></html>";

std::string offset_text(std::size_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010zu", n);
  return digits;
}

// A header value: decimal digits with an optional leading minus ("-1" stands
// for an offset that is not given). Nothing when it is not a number.
std::optional<std::int64_t> parse_offset(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::vector<std::uint8_t> build_html_format(std::string_view fragment) {
  // Every offset has ten digits, so the header's length is known before the
  // offsets are.
  const std::string probe =
      "Version:0.9\r\nStartHTML:" + offset_text(0) + "\r\nEndHTML:" + offset_text(0) +
      "\r\nStartFragment:" + offset_text(0) + "\r\nEndFragment:" + offset_text(0) + "\r\n";
  const std::size_t start_html = probe.size();
  const std::size_t start_fragment = start_html + kPrefix.size();
  const std::size_t end_fragment = start_fragment + fragment.size();
  const std::size_t end_html = end_fragment + kSuffix.size();
  std::string block = "Version:0.9\r\nStartHTML:" + offset_text(start_html) +
                      "\r\nEndHTML:" + offset_text(end_html) +
                      "\r\nStartFragment:" + offset_text(start_fragment) +
                      "\r\nEndFragment:" + offset_text(end_fragment) + "\r\n";
  block += kPrefix;
  block += fragment;
  block += kSuffix;
  std::vector<std::uint8_t> out(block.begin(), block.end());
  out.push_back(0);
  return out;
}

std::optional<std::string> read_html_fragment(std::span<const std::uint8_t> block) {
  const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
  std::optional<std::int64_t> start_html, end_html, start_fragment, end_fragment;
  // The header: lines of "Name:value" up to the first line that is not one
  // (the document starts with "<").
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] != '<') {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) break;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (name == "StartHTML") start_html = parse_offset(value);
    if (name == "EndHTML") end_html = parse_offset(value);
    if (name == "StartFragment") start_fragment = parse_offset(value);
    if (name == "EndFragment") end_fragment = parse_offset(value);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  const auto size = static_cast<std::int64_t>(block.size());
  if (!start_fragment || !end_fragment) return std::nullopt;
  const std::int64_t from = *start_fragment;
  const std::int64_t to = *end_fragment;
  // The fragment lies in the document, after the header.
  if (from < static_cast<std::int64_t>(pos) || from > to || to > size) return std::nullopt;
  if (start_html && *start_html >= 0 && *start_html > from) return std::nullopt;
  if (end_html && *end_html >= 0 && (*end_html < to || *end_html > size)) return std::nullopt;
  std::string fragment(
      text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  if (!runtime::is_valid_utf8(fragment)) return std::nullopt;
  return fragment;
}

}  // namespace velkaro::core::platform
