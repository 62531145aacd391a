#pragma once

// Replacing a state file so that a reader sees either the old bytes or the
// new ones, never a mixture, and a failed write leaves the old file as it was:
// the bytes go to a temporary file in the same folder (created with the final
// file's permissions), are flushed to disk, and the temporary file is renamed
// over the old one.

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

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

}  // namespace velkaro::runtime
