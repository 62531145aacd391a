#include "ui/shell/gtk/resource_folder.hpp"

#include <fmt/format.h>

#include <system_error>

namespace velkaro::ui::shell::gtk {

Result<std::filesystem::path> resource_folder_for(const std::filesystem::path& exe,
                                                  const std::filesystem::path& build_copy) {
  const auto installed = exe.parent_path().parent_path() / "share" / "velkaro";
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  if (!build_copy.empty() && std::filesystem::is_directory(build_copy, ec)) return build_copy;
  return fail(
      fmt::format("neither {} nor {} is a folder", installed.string(), build_copy.string()));
}

Result<std::filesystem::path> program_resource_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("the program's own path is unknown: {}", ec.message()));
  return resource_folder_for(exe, VELKARO_BUILD_RESOURCE_DIR);
}

}  // namespace velkaro::ui::shell::gtk
