#pragma once

// The local display check: every 2 s the daemon lists this machine's
// displays again, and a changed list that two checks in a row report is
// merged into the topology, published and noted in the log ring. A display
// that flickers is never applied; a list that returns to the known one
// clears the pending change.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/platform/platform_monitor.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/local_displays.hpp"
#include "ipc/records/topology_records.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon {

inline constexpr std::chrono::seconds kDisplayCheckPeriod{2};

// The change seen once and not yet applied. Lists compare in order, every
// field of every record.
class DisplayChangeFilter {
 public:
  // Feeds one non-empty listing, given the displays last merged into the
  // topology; true when the listing is to be applied now.
  bool should_apply(const std::vector<core::platform::PlatformMonitor>& listed,
                    const std::vector<core::platform::PlatformMonitor>& last_detected);

  const std::optional<std::vector<core::platform::PlatformMonitor>>& candidate() const {
    return candidate_;
  }

 private:
  std::optional<std::vector<core::platform::PlatformMonitor>> candidate_;
};

// What the check works with. The daemon's check uses the platform's
// enumerator and the topology store's merge and publishing; tests hand in
// their own clock and enumerator.
struct DisplayCheckParts {
  runtime::Clock* clock = &runtime::system_clock();
  input::MonitorEnumeratorFactory make_enumerator;
  // Under the state's write lock: merges the list into the layout, records
  // it as the last detected displays and returns the new layout.
  std::function<ipc::records::TopologyData(DaemonState&,
                                           std::vector<core::platform::PlatformMonitor>)>
      merge;
  // Without any lock held: saves the layout and tells the desktop program
  // and, in the server role, the clients.
  std::function<asio::awaitable<void>(SharedState, EventSender, ipc::records::TopologyData)>
      publish;
};

// Runs the check for as long as the daemon runs. Failed listings are logged
// at debug level only and an empty list never replaces the known displays.
asio::awaitable<void> run_display_check(SharedState state, EventSender events,
                                        StatusSnapshot snapshot, DisplayCheckParts parts);

// The daemon's check, spawned once at start-up: the platform's displays,
// merged and published by the topology store. Without a display server every
// listing fails (logged at debug level) and the check reports no displays.
asio::awaitable<void> monitor_check_task(SharedState state, EventSender events,
                                         StatusSnapshot snapshot);

}  // namespace velkaro::daemon
