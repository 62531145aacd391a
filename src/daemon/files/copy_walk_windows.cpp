// The names of copied paths where a path is UTF-16.

#include <string_view>
#include <utility>

#include "core/protocol/copied_item_names.hpp"
#include "daemon/files/copy_walk.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::daemon::files {

std::string path_display_text(const std::filesystem::path& path) {
  return runtime::from_wide(path.native());
}

Result<std::string> path_to_text(const std::filesystem::path& path) {
  auto no_name = [&] { return fail(path_display_text(path) + " has no name that can be shared"); };
  const auto& native = path.native();
  auto name = core::protocol::shareable_name(
      std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  if (!name) return no_name();
  return std::move(*name);
}

}  // namespace velkaro::daemon::files
