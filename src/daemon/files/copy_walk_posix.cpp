// The names of copied paths where a path is bytes that are UTF-8 by custom.

#include <string_view>

#include "daemon/files/copy_walk.hpp"
#include "runtime/utf16.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::files {

std::string path_display_text(const std::filesystem::path& path) {
  return runtime::utf16_to_utf8(runtime::utf8_to_utf16(path.native()));
}

Result<std::string> path_to_text(const std::filesystem::path& path) {
  auto no_name = [&] { return fail(path_display_text(path) + " has no name that can be shared"); };
  // Only "/" separates names here; "\" is a character of a name.
  std::string_view rest = path.native();
  std::string_view last;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (!piece.empty() && piece != ".") last = piece;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (last.empty() || last == ".." || !runtime::is_valid_utf8(last)) return no_name();
  return std::string(last);
}

}  // namespace velkaro::daemon::files
