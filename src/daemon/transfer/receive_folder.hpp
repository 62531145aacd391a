#pragma once
// Making room for one received file: the folders above it.

#include <filesystem>

#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// Blocking: creates the parent folder of `file` with every missing ancestor;
// a path without a parent needs nothing. Fails with the system's text.
Result<void> create_receive_folder_now(const std::filesystem::path& file);

}  // namespace velkaro::daemon::transfer
