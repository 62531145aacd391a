#include "daemon/files/local_entry.hpp"

#include <system_error>

namespace velkaro::daemon::files {

Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  std::vector<std::filesystem::path> paths;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    paths.push_back(it->path());
  }
  if (ec) return fail(ec.message());
  return paths;
}

void remove_without_following(const std::filesystem::path& path) {
  // Without recursion, so that a deep tree cannot exhaust the stack: a folder
  // is removed once everything below it has been visited.
  struct Pending {
    std::filesystem::path path;
    LocalEntryKind kind;
    bool listed = false;
  };
  std::vector<Pending> stack;
  if (auto info = local_entry_info(path)) stack.push_back({path, info->kind});
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.kind != LocalEntryKind::kFolder || top.listed) {
      remove_entry(top.path, top.kind);
      stack.pop_back();
      continue;
    }
    top.listed = true;
    auto inside = list_folder(top.path);
    if (!inside) continue;
    for (auto& child : *inside) {
      if (auto info = local_entry_info(child)) stack.push_back({std::move(child), info->kind});
    }
  }
}

}  // namespace velkaro::daemon::files
