#pragma once

// Replacing a state file so that a reader sees either the old bytes or the
// new ones, never a mixture, and a failed write leaves the old file as it was:
// the bytes go to a temporary file in the same folder (created with the final
// file's permissions), are flushed to disk, and the temporary file is renamed
// over the old one.

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace spdlog {
class logger;
}

namespace velkaro::runtime {

enum class FileAccess {
  kDefault,    // the usual permissions (0644 less the umask)
  kOwnerOnly,  // secrets: readable and writable by the owner only (0600)
};

// Writes `bytes` to `path` atomically, creating the folder when missing.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   FileAccess access = FileAccess::kDefault);

// Reads a whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Moves a file that exists but could not be loaded aside as `<name>.bad`
// (replacing an older one) so that the next save does not destroy it.
Result<std::filesystem::path> move_aside_as_bad(const std::filesystem::path& path);

// The state files that exist but failed to load. A loader remembers such a
// file (or forgets it after a good load); the save that would overwrite it
// first calls `move_aside_if_unloadable`, which moves it aside as `<name>.bad`
// with the warning "Moved the unreadable {path} aside as {bad path}" on `log`.
// When the move fails the file stays remembered and the error is returned,
// so the caller writes nothing over it.
void remember_unloadable(const std::filesystem::path& path);
void forget_unloadable(const std::filesystem::path& path);
Result<void> move_aside_if_unloadable(const std::filesystem::path& path, spdlog::logger& log);

// Removes the temporary files that a write of `path` left behind when the
// process was killed in the middle (`<name>.tmp-` followed by 12 hexadecimal
// digits, in the same folder). `write_file_atomically` does this before its
// first write of each path in a process.
void remove_stale_temporary_files(const std::filesystem::path& path);

namespace detail {
void remove_stale_temporary_files_once(const std::filesystem::path& path);
}

}  // namespace velkaro::runtime
