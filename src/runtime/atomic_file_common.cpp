// What the atomic file writers of both systems share: the files that failed
// to load and must be moved aside before they are overwritten, and the
// clean-up of temporary files left by a killed writer.

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <spdlog/logger.h>

#include "runtime/atomic_file.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::runtime {

namespace {

struct UnloadableFiles {
  std::mutex mu;
  std::vector<std::filesystem::path> paths;
};

UnloadableFiles& unloadable_files() {
  static UnloadableFiles files;
  return files;
}

// A path for a message, in UTF-8 on every system.
std::string text_of(const std::filesystem::path& path) {
#ifdef _WIN32
  return from_wide(path.native());
#else
  return path.string();
#endif
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

void remember_unloadable(const std::filesystem::path& path) {
  auto& files = unloadable_files();
  std::lock_guard lock(files.mu);
  if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end()) {
    files.paths.push_back(path);
  }
}

void forget_unloadable(const std::filesystem::path& path) {
  auto& files = unloadable_files();
  std::lock_guard lock(files.mu);
  std::erase(files.paths, path);
}

Result<void> move_aside_if_unloadable(const std::filesystem::path& path, spdlog::logger& log) {
  auto& files = unloadable_files();
  std::lock_guard lock(files.mu);
  auto it = std::find(files.paths.begin(), files.paths.end(), path);
  if (it == files.paths.end()) return {};
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    // Gone meanwhile: nothing left to keep.
    files.paths.erase(it);
    return {};
  }
  auto moved = move_aside_as_bad(path);
  if (!moved) return std::unexpected(std::move(moved.error()));
  files.paths.erase(it);
  log.warn("Moved the unreadable {} aside as {}", text_of(path), text_of(*moved));
  return {};
}

void remove_stale_temporary_files(const std::filesystem::path& path) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path::string_type prefix =
      path.filename().native() + std::filesystem::path(".tmp-").native();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path::string_type name = it->path().filename().native();
    if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const bool hex =
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                    [](auto c) { return c < 0x80 && is_hex_digit(static_cast<char>(c)); });
    if (!hex) continue;
    std::error_code removed;
    if (it->is_regular_file(removed)) std::filesystem::remove(it->path(), removed);
  }
}

namespace detail {

void remove_stale_temporary_files_once(const std::filesystem::path& path) {
  // Every writer of this process passes here before it creates its own
  // temporary file, so the clean-up never meets one of them.
  // Never destroyed: a save on the blocking pool may still pass here while
  // the process runs its exit handlers.
  static auto* const mu = new std::mutex;
  static auto* const cleaned = new std::set<std::filesystem::path>;
  std::lock_guard lock(*mu);
  if (!cleaned->insert(path).second) return;
  remove_stale_temporary_files(path);
}

}  // namespace detail

}  // namespace velkaro::runtime
