#pragma once
// Walking a copied file list: every file and folder below the listed paths,
// never through a link, named as the receiver will see it, with the limits
// on size and count checked as it goes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "daemon/files/copied_files.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// More entries than this refuse a copy, sent or received.
inline constexpr std::size_t kMaxCopyEntries = 10'000;
inline constexpr const char* kTooManyEntries = "more than 10000 files and folders were copied";

struct CopyWalk {
  // Sorted by name (UTF-8 bytes); folders without size.
  std::vector<CopiedEntry> entries;
  std::uint64_t total = 0;  // bytes of all files
  // Local path, size and last-write time of every file: equal for the same
  // files, unchanged.
  std::uint64_t fingerprint = 0;
};

// Why a walk failed: a refusal of the copy as a whole (over the limit, too
// many entries), or something that could not be read or named.
struct CopyWalkError {
  bool refused = false;
  Error error;
};

// Walks `paths` in order. Links are left out (not counted, not followed), and
// so are pipes, sockets and devices.
// Fails with "the copied files are over the <size> limit" once the sizes add
// up past `copy_limit`, with "more than 10000 files and folders were copied",
// with "<path> cannot be read" or "<path> has no name that can be shared".
std::expected<CopyWalk, CopyWalkError> walk_copied_files(
    std::span<const std::filesystem::path> paths, std::uint64_t copy_limit);

// The last component of a local path as text; fails with "<path> has no
// name that can be shared" for a path that ends in a root, drive or "..", or
// whose last component is not valid Unicode.
Result<std::string> path_to_text(const std::filesystem::path& path);

// A local path as text for messages, broken pieces shown as U+FFFD.
std::string path_display_text(const std::filesystem::path& path);

}  // namespace velkaro::daemon::files
