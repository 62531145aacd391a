#pragma once

// What the periodic display check and the start-up read of this machine's
// displays call: the platform's display list, with every scale that is not a
// finite number replaced by 1.0 (a NaN would make two listings of the same
// displays differ). The check itself (comparing lists, merging them into the
// topology) lives with the daemon start-up.

#include <functional>
#include <memory>
#include <vector>

#include "core/platform/platform.hpp"

namespace velkaro::daemon::input {

// Makes a display enumerator: the platform's own, or a scripted one in tests.
using MonitorEnumeratorFactory =
    std::function<Result<std::unique_ptr<core::platform::MonitorEnumerator>>()>;

// The displays, or none when the platform cannot list them (no X display,
// say), so the daemon still starts.
std::vector<core::platform::PlatformMonitor> list_local_displays(
    core::platform::MonitorEnumerator* enumerator);

// Makes an enumerator, lists the displays and lets the enumerator go. The
// factory's or the listing's error is passed on unchanged. It waits on the
// platform, so it runs on the blocking pool.
Result<std::vector<core::platform::PlatformMonitor>> list_displays_once(
    const MonitorEnumeratorFactory& make_enumerator);

// Replaces every scale that is not a finite number by 1.0, with a debug line.
void sanitise_display_scales(std::vector<core::platform::PlatformMonitor>& monitors);

}  // namespace velkaro::daemon::input
