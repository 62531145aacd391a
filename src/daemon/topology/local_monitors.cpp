#include "daemon/topology/local_monitors.hpp"

#include <cmath>
#include <utility>

#include "core/topology/local_display_merge.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/topology/layout_state.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::topology {

namespace rec = ipc::records;

ipc::records::TopologyData merge_local_monitors(
    DaemonState& state, std::vector<core::platform::PlatformMonitor> detected) {
  state.local_displays = detected;
  if (auto origin = core::local_desktop_origin(detected)) {
    state.reference_point =
        ReferencePoint{origin->origin_x, origin->origin_y, origin->centre_x, origin->centre_y};
  }
  rec::TopologyData data = core::merge_local_displays(export_topology(state), detected,
                                                      state.machine_name, state.input_enabled);
  apply_topology_data(state, data);
  return export_topology(state);
}

Result<rec::TopologyData> refresh_local_monitors(
    DaemonState& state, const input::MonitorEnumeratorFactory& make_enumerator) {
  std::vector<core::platform::PlatformMonitor> detected;
  {
    auto enumerator = make_enumerator();
    if (!enumerator) return std::unexpected(std::move(enumerator.error()));
    auto listed = (*enumerator)->enumerate_monitors();
    if (!listed) return std::unexpected(std::move(listed.error()));
    detected = std::move(*listed);
  }
  for (auto& m : detected) {
    if (std::isfinite(m.scale)) continue;
    daemon_log().debug("Display {} reported a scale that is not a number; using 1.0", m.id);
    m.scale = 1.0;
  }
  return merge_local_monitors(state, std::move(detected));
}

Result<rec::TopologyData> refresh_monitors_after_load(
    Result<rec::TopologyData> loaded, DaemonState& state,
    const input::MonitorEnumeratorFactory& make_enumerator) {
  if (!loaded) return loaded;
  auto refreshed = refresh_local_monitors(state, make_enumerator);
  if (refreshed) return refreshed;
  daemon_log().warn("Could not refresh local monitors after load: {}", refreshed.error().text());
  return loaded;
}

}  // namespace velkaro::daemon::topology
