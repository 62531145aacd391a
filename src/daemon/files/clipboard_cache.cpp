#include "daemon/files/clipboard_cache.hpp"

#include <string>
#include <system_error>

#include "daemon/files/local_entry.hpp"
#include "runtime/user_dirs.hpp"

namespace velkaro::daemon::files {

namespace {

// How many numbers after the current millisecond are tried when folders of
// those names exist already.
constexpr int kNameAttempts = 1000;

}  // namespace

Result<std::filesystem::path> clipboard_cache_dir() {
  auto root = runtime::cache_dir();
  if (!root) return fail("no cache directory");
  return *root / "clipboard";
}

Result<std::filesystem::path> cache_file_path(const std::filesystem::path& cache_dir) {
  return cache_file_path(cache_dir, std::chrono::system_clock::now());
}

Result<std::filesystem::path> cache_file_path(const std::filesystem::path& cache_dir,
                                              std::chrono::system_clock::time_point now) {
  if (auto entries = list_folder(cache_dir)) {
    for (const auto& entry : *entries) {
      const auto info = local_entry_info(entry);
      if (info && (info->kind == LocalEntryKind::kFolder || info->kind == LocalEntryKind::kLink)) {
        remove_without_following(entry);
      }
    }
  }
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  auto number = static_cast<std::uint64_t>(since_epoch < 0 ? 0 : since_epoch);
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) return fail(ec.message());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++number) {
    const auto folder = cache_dir / std::to_string(number);
    if (std::filesystem::create_directory(folder, ec)) return folder;
    // An existing entry of that name is another copy's: take the next one.
    if (ec && ec != std::errc::file_exists) return fail(ec.message());
  }
  return fail("no free name for a copy folder in " + cache_dir.string());
}

}  // namespace velkaro::daemon::files
