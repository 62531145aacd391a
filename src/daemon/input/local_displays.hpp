#pragma once

// What the periodic display check and the start-up read of this machine's
// displays call: the platform's display list, or none when the platform
// cannot list displays (no X display, say), so the daemon still starts.
// The check itself (comparing lists, merging them into the topology) lives
// with the daemon start-up.

#include <vector>

#include "core/platform/platform.hpp"

namespace velkaro::daemon::input {

std::vector<core::platform::PlatformMonitor> list_local_displays(
    core::platform::MonitorEnumerator* enumerator);

}  // namespace velkaro::daemon::input
