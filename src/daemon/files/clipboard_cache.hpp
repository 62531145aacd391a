#pragma once
// The per-user folder where received copies of files are written, one
// folder per copy, named by the milliseconds since 1970 of its creation.

#include <chrono>
#include <filesystem>

#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// "clipboard" in the daemon's cache folder ($XDG_CACHE_HOME/velkaro, the
// local application-data folder on Windows); not created. Fails with
// "no cache directory" when the user's folders are unknown.
Result<std::filesystem::path> clipboard_cache_dir();

// A new, empty copy folder inside `cache_dir`. The folders of earlier copies
// are removed first (links among them as links, never what they point to;
// plain files stay; failures are ignored), so an earlier copy can no longer
// be pasted from. The folder is created exclusively: when one of that
// millisecond exists already, the next number is taken.
Result<std::filesystem::path> cache_file_path(const std::filesystem::path& cache_dir);

// The same with the time given, for tests.
Result<std::filesystem::path> cache_file_path(const std::filesystem::path& cache_dir,
                                              std::chrono::system_clock::time_point now);

}  // namespace velkaro::daemon::files
