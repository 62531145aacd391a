#include "core/protocol/copied_item_names.hpp"

#include "runtime/utf16.hpp"

namespace velkaro::core::protocol {

namespace {

bool is_separator(char16_t c, bool verbatim) { return c == u'\\' || (!verbatim && c == u'/'); }

bool is_drive(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' &&
         ((p[0] >= u'a' && p[0] <= u'z') || (p[0] >= u'A' && p[0] <= u'Z'));
}

// The index just past the next separator-delimited component from `at`.
std::size_t component_end(std::u16string_view p, std::size_t at, bool verbatim) {
  while (at < p.size() && !is_separator(p[at], verbatim)) ++at;
  return at;
}

// Skips a component and the separator after it, if any.
std::size_t past_component(std::u16string_view p, std::size_t at, bool verbatim) {
  at = component_end(p, at, verbatim);
  return at < p.size() ? at + 1 : at;
}

// Where the names of the path begin, after any drive, share, device or
// verbatim prefix; `verbatim` tells whether only backslashes separate.
std::size_t names_start(std::u16string_view p, bool& verbatim) {
  verbatim = false;
  if (p.size() >= 4 && p[0] == u'\\' && p[1] == u'\\' && p[2] == u'?' && p[3] == u'\\') {
    verbatim = true;
    std::u16string_view rest = p.substr(4);
    if (rest.size() >= 4 && (rest.substr(0, 4) == u"UNC\\")) {
      // \\?\UNC\server\share
      std::size_t at = past_component(p, 8, true);
      return past_component(p, at, true);
    }
    if (is_drive(rest)) return 6;  // \\?\C: ; a root separator after it is skipped as empty
    return past_component(p, 4, true);
  }
  if (p.size() >= 2 && is_separator(p[0], false) && is_separator(p[1], false)) {
    if (p.size() >= 3 && p[2] == u'.' && (p.size() == 3 || is_separator(p[3], false))) {
      // \\.\DEVICE
      return past_component(p, 4 < p.size() ? 4 : p.size(), false);
    }
    // \\server\share
    std::size_t at = past_component(p, 2, false);
    return past_component(p, at, false);
  }
  if (is_drive(p)) return 2;
  return 0;
}

}  // namespace

std::string utf8_lossy(std::u16string_view text) { return runtime::utf16_to_utf8(text); }

std::optional<std::string> shareable_name(std::u16string_view path) {
  bool verbatim = false;
  std::size_t at = names_start(path, verbatim);
  std::optional<std::u16string_view> last;
  while (at < path.size()) {
    const std::size_t end = component_end(path, at, verbatim);
    const std::u16string_view name = path.substr(at, end - at);
    at = end < path.size() ? end + 1 : end;
    if (name.empty()) continue;
    // A verbatim path keeps its "." names, and a last one is no name.
    if (name == u"." && !verbatim) continue;
    last = name;
  }
  if (!last || *last == u".." || *last == u".") return std::nullopt;
  if (!runtime::is_valid_utf16(*last)) return std::nullopt;
  return utf8_lossy(*last);
}

Result<std::vector<CopiedItemName>> name_copied_items(std::span<const std::u16string> paths) {
  std::vector<CopiedItemName> names;
  names.reserve(paths.size());
  for (const auto& path : paths) {
    auto name = shareable_name(path);
    if (!name) return fail(utf8_lossy(path) + " has no name that can be shared");
    names.push_back(CopiedItemName{std::move(*name), path});
  }
  return names;
}

}  // namespace velkaro::core::protocol
