#pragma once

// This machine's detected displays in the layout: the merge of a detected
// list, the refresh that asks the platform for the list, and the refresh
// that follows loading the saved layout. Callers hold the state's write lock.

#include <vector>

#include "core/platform/platform.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/local_displays.hpp"
#include "ipc/records/topology_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::topology {

// Records the list as `local_displays` (and, when it is not empty, the
// desktop origin), merges it into the layout, applies it and returns the
// new export.
ipc::records::TopologyData merge_local_monitors(
    DaemonState& state, std::vector<core::platform::PlatformMonitor> detected);

// Lists the displays with a fresh enumerator and merges them; when listing
// fails its error text ("Platform error: ...") is returned and nothing changes.
Result<ipc::records::TopologyData> refresh_local_monitors(
    DaemonState& state, const input::MonitorEnumeratorFactory& make_enumerator =
                            core::platform::platform_monitor_enumerator);

// After loading the saved layout: a failed load is passed on; otherwise the
// displays are refreshed, and when that fails (logged as a warning) the
// loaded layout is returned.
Result<ipc::records::TopologyData> refresh_monitors_after_load(
    Result<ipc::records::TopologyData> loaded, DaemonState& state,
    const input::MonitorEnumeratorFactory& make_enumerator =
        core::platform::platform_monitor_enumerator);

}  // namespace velkaro::daemon::topology
