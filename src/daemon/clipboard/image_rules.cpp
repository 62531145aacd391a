#include "daemon/clipboard/image_rules.hpp"

#include <array>
#include <string>

#include "core/text/unicode_white_space.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::clipboard {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto step = runtime::decode_utf8(text.substr(i));
    if (step.valid() && core::is_unicode_white_space(step.code_point)) return true;
    i += step.length == 0 ? 1 : step.length;
  }
  return false;
}

// The position of `needle` (lower case ASCII) in `text` from `from`, compared
// without regard to ASCII case.
std::size_t find_ascii_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Removes every occurrence of `what` from `text`.
void erase_all(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

}  // namespace

bool is_lone_url(std::string_view trimmed) {
  const auto colon = trimmed.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon + 1 >= trimmed.size()) return false;
  if (!is_ascii_letter(trimmed[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = trimmed[i];
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return !has_white_space(trimmed);
}

bool html_shows_only_images(std::string_view html) {
  static constexpr std::array<std::string_view, 4> kHiddenContent = {"head", "style", "script",
                                                                     "title"};
  std::string visible;
  std::size_t images = 0;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html.substr(i, 4) == "<!--") {
      const auto end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (html[i] != '<') {
      visible.push_back(html[i++]);
      continue;
    }
    // A tag ends at the first ">" outside a quoted run.
    std::size_t end = i + 1;
    char quote = 0;
    for (; end < html.size(); ++end) {
      const char c = html[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    std::string_view tag = html.substr(i + 1, end - (i + 1));
    i = end < html.size() ? end + 1 : html.size();
    const bool closing = !tag.empty() && tag.front() == '/';
    while (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
    std::string name;
    for (const char c : tag) {
      if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != ':') break;
      name.push_back(ascii_lower(c));
    }
    if (closing) continue;
    if (name == "img") ++images;
    for (const auto hidden : kHiddenContent) {
      if (name != hidden) continue;
      const auto close = find_ascii_nocase(html, "</" + name, i);
      i = close == std::string_view::npos ? html.size() : close;
    }
  }
  erase_all(visible, "&nbsp;");
  erase_all(visible, "&#160;");
  return images >= 1 && core::trim_unicode_white_space(visible).empty();
}

}  // namespace velkaro::daemon::clipboard
