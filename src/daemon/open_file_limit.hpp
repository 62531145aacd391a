#pragma once
// The daemon's limit of open files. Every control connection and peer
// connection takes a descriptor, and the usual soft limit of 1024 is far
// below what the system allows, so the daemon asks for the hard limit.

#include <cstdint>

#include "runtime/result.hpp"

namespace velkaro::daemon {

// Raises the soft limit of open files to the hard limit and gives the new
// soft limit. On Windows there is no such limit, and nothing changes.
Result<std::uint64_t> raise_open_file_limit();

}  // namespace velkaro::daemon
