#pragma once
// Looking at copied files and folders without ever following a link: a
// symbolic link (or, on Windows, a reparse point that stands for another
// name: symbolic links, junctions, mount points) is reported as a link and
// never entered.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// kOther: a pipe, socket or device, which has no contents to copy.
enum class LocalEntryKind { kFile, kFolder, kLink, kOther };

struct LocalEntryInfo {
  LocalEntryKind kind = LocalEntryKind::kFile;
  std::uint64_t size = 0;       // files only
  std::int64_t last_write = 0;  // the system's own units; only compared
};

// The entry itself, not what a link points to. Fails with the system's text.
Result<LocalEntryInfo> local_entry_info(const std::filesystem::path& path);

// The paths inside a folder, in the order the system lists them.
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// Removes one entry of `kind` whose contents (for a folder) are gone already.
// Failures are ignored.
void remove_entry(const std::filesystem::path& path, LocalEntryKind kind);

// Removes a file, a link (the link itself) or a folder with everything in it,
// never entering a link. Failures are ignored: what cannot be removed stays.
void remove_without_following(const std::filesystem::path& path);

}  // namespace velkaro::daemon::files
