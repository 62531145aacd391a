#pragma once
// The operating system's name for this machine, from which the start-up
// takes the default machine name.

#include <optional>
#include <string>

namespace velkaro::daemon {

// The host name (on Windows the physical DNS host name), or none when it
// cannot be read.
std::optional<std::string> host_name();

}  // namespace velkaro::daemon
