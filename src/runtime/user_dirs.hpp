#pragma once

// Per-user folders. On Linux they follow XDG; on Windows the roaming and
// local application-data folders (implemented with the Windows layer).

#include <filesystem>

#include "runtime/result.hpp"

namespace velkaro::runtime {

// The user's configuration root: $XDG_CONFIG_HOME, else ~/.config (Linux);
// the roaming application-data folder (Windows).
Result<std::filesystem::path> user_config_root();
// The user's cache root: $XDG_CACHE_HOME, else ~/.cache (Linux); the local
// application-data folder (Windows).
Result<std::filesystem::path> user_cache_root();

// The folder "velkaro" inside the configuration root. Fails with
// "Could not determine config directory" when there is no root.
Result<std::filesystem::path> config_dir();
// The folder "velkaro" inside the cache root.
Result<std::filesystem::path> cache_dir();

}  // namespace velkaro::runtime
