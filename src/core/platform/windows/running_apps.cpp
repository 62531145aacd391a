#include "core/platform/windows/running_apps.hpp"

#include "runtime/utf16.hpp"

#include <algorithm>
#include <unordered_set>

namespace velkaro::core::platform::windows {

namespace {

// Decodes one valid UTF-8 sequence at `i`; answers none for invalid bytes.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  const auto step = runtime::decode_utf8(s.substr(i));
  if (!step.valid()) return std::nullopt;
  i += step.length;
  return step.code_point;
}

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Blocks where upper and lower case alternate, upper first.
bool alternating_upper(char32_t c) {
  if (in(c, 0x0100, 0x012F) || in(c, 0x0132, 0x0137) || in(c, 0x014A, 0x0177) ||
      in(c, 0x0460, 0x0481) || in(c, 0x048A, 0x04BF) || in(c, 0x04D0, 0x052F) ||
      in(c, 0x1E00, 0x1E95) || in(c, 0x1EA0, 0x1EFF)) {
    return c % 2 == 0;
  }
  if (in(c, 0x0139, 0x0148) || in(c, 0x0179, 0x017E) || in(c, 0x04C1, 0x04CE)) return c % 2 == 1;
  return false;
}

// The lower case of one character; İ becomes i followed by a combining dot.
void append_lower(std::string& out, char32_t c) {
  char32_t l = c;
  if (in(c, 'A', 'Z') || (in(c, 0x00C0, 0x00DE) && c != 0x00D7)) {
    l = c + 32;
  } else if (c == 0x0130) {
    out += 'i';
    l = 0x0307;
  } else if (c == 0x0178) {
    l = 0x00FF;
  } else if (alternating_upper(c)) {
    l = c + 1;
  } else if (c == 0x0386) {
    l = 0x03AC;
  } else if (in(c, 0x0388, 0x038A)) {
    l = c + 37;
  } else if (c == 0x038C) {
    l = 0x03CC;
  } else if (in(c, 0x038E, 0x038F)) {
    l = c + 63;
  } else if (in(c, 0x0391, 0x03AB) && c != 0x03A2) {
    l = c + 32;
  } else if (in(c, 0x0400, 0x040F)) {
    l = c + 80;
  } else if (in(c, 0x0410, 0x042F)) {
    l = c + 32;
  } else if (c == 0x04C0) {
    l = 0x04CF;
  } else if (in(c, 0x0531, 0x0556)) {
    l = c + 48;
  } else if (in(c, 0x10A0, 0x10C5) || c == 0x10C7 || c == 0x10CD) {
    l = c + 7264;
  } else if (c == 0x1E9E) {
    l = 0x00DF;
  } else if (in(c, 0x2160, 0x216F)) {
    l = c + 16;
  } else if (in(c, 0x24B6, 0x24CF)) {
    l = c + 26;
  } else if (in(c, 0xFF21, 0xFF3A)) {
    l = c + 32;
  } else if (in(c, 0x10400, 0x10427)) {
    l = c + 40;
  }
  runtime::append_utf8(out, l);
}

bool is_blank(char32_t c) {
  return c == ' ' || in(c, 0x09, 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         in(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string lower_case(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (auto c = decode(utf8, i)) {
      append_lower(out, *c);
    } else {
      out += utf8[i++];
    }
  }
  return out;
}

bool is_listed_window(const WindowFacts& window) {
  return !window.cloaked.value_or(false) && window.visible && !window.has_owner &&
         (window.ex_style & kWsExToolWindow) == 0 && window.title_length > 0;
}

std::optional<std::string> clean_description(std::string_view description) {
  while (!description.empty() && description.back() == '\0') description.remove_suffix(1);
  // Trim by characters so that a multi-byte blank is recognised whole.
  std::size_t begin = 0;
  std::size_t end = description.size();
  std::size_t i = 0;
  bool seen_text = false;
  while (i < description.size()) {
    const std::size_t at = i;
    const auto c = decode(description, i);
    if (!c) ++i;
    if (!c || !is_blank(*c)) {
      if (!seen_text) begin = at;
      seen_text = true;
      end = i;
    }
  }
  if (!seen_text) return std::nullopt;
  return std::string(description.substr(begin, end - begin));
}

std::optional<RunningApp> app_from_image(std::string_view image_path,
                                         std::optional<std::string_view> description) {
  const auto slash = image_path.find_last_of("\\/");
  const std::string_view file =
      slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
  if (file.empty()) return std::nullopt;
  RunningApp app;
  app.id = lower_case(file);
  if (auto shown = description ? clean_description(*description) : std::nullopt) {
    app.name = std::move(*shown);
  } else {
    const auto dot = file.find_last_of('.');
    app.name = std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
  }
  return app;
}

std::vector<RunningApp> filter_running_apps(const std::vector<RunningApp>& apps) {
  std::vector<RunningApp> kept;
  std::unordered_set<std::string> seen;
  for (const RunningApp& app : apps) {
    const std::string id = lower_case(app.id);
    if (id.starts_with("velkaro") || id.starts_with("app.velkaro")) continue;
    if (!seen.insert(app.id).second) continue;
    kept.push_back(app);
  }
  return kept;
}

void sort_running_apps(std::vector<RunningApp>& apps) {
  std::vector<std::pair<std::string, RunningApp>> keyed;
  keyed.reserve(apps.size());
  for (auto& app : apps) keyed.emplace_back(lower_case(app.name), std::move(app));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  apps.clear();
  for (auto& [key, app] : keyed) apps.push_back(std::move(app));
}

}  // namespace velkaro::core::platform::windows
