#pragma once
// The POSIX guard's end of leftover daemons, for its tests.

#include <filesystem>

namespace velkaro::daemon {

// Ends every other daemon process of this user whose configuration folder is
// `config_root` and that started before this process, waiting up to 3 s for
// each; the guard calls it once it holds the lock.
void end_leftover_daemons(const std::filesystem::path& config_root);

}  // namespace velkaro::daemon
