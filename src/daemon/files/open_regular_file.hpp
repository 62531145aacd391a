#pragma once
// Opening a copied file for reading, on each system its own way.

#include <filesystem>

#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// A descriptor open for reading (::read, ::close) when `path` is a regular
// file; "not a regular file" for a pipe, a device or a folder, which would
// block or never end; else the system's reason.
Result<int> open_regular_file(const std::filesystem::path& path);

}  // namespace velkaro::daemon::files
