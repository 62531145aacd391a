#pragma once
// The system's part of reading the token file: opening it only when it is a
// plain file of this user, and reading its start.

#include <cstddef>
#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace velkaro::ipc::client {

// The first `limit` bytes of the file at `path` (all of it when shorter).
// Fails with the reason when the file cannot be read, is a link, is not a
// plain file or belongs to another user.
Result<std::string> read_token_file_start(const std::filesystem::path& path, std::size_t limit);

}  // namespace velkaro::ipc::client
