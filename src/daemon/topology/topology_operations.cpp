#include "daemon/topology/topology_operations.hpp"

#include <utility>

#include "core/topology/topology_editing.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/topology/layout_state.hpp"

namespace velkaro::daemon::topology {

namespace rec = ipc::records;

namespace {

// Export, change, apply, export again; a refused change applies nothing.
template <typename Change>
LayoutResult edit_layout(DaemonState& state, Change&& change) {
  rec::TopologyData data = export_topology(state);
  if (Result<void> changed = change(data); !changed) return std::unexpected(changed.error());
  apply_topology_data(state, data);
  return export_topology(state);
}

}  // namespace

LayoutResult topology_move_machine(DaemonState& state, const std::string& machine_id,
                                   std::int32_t dx, std::int32_t dy) {
  return edit_layout(state, [&](rec::TopologyData& data) {
    return core::layout_move_machine(data, machine_id, dx, dy);
  });
}

LayoutResult topology_add_connection(DaemonState& state, const std::string& from_monitor,
                                     const std::string& from_edge, const std::string& to_monitor,
                                     const std::string& to_edge) {
  return edit_layout(state, [&](rec::TopologyData& data) {
    return core::layout_add_connection(data, from_monitor, from_edge, to_monitor, to_edge);
  });
}

rec::TopologyData topology_remove_connection(DaemonState& state, const std::string& from_monitor,
                                             const std::string& from_edge) {
  auto result = edit_layout(state, [&](rec::TopologyData& data) -> Result<void> {
    core::layout_remove_connection(data, from_monitor, from_edge);
    return {};
  });
  return std::move(*result);
}

LayoutResult topology_remove_monitor(DaemonState& state, const std::string& monitor_id) {
  return edit_layout(state, [&](rec::TopologyData& data) {
    return core::layout_remove_monitor(data, monitor_id);
  });
}

LayoutResult topology_forget_machine(DaemonState& state, const std::string& machine_id) {
  auto result = edit_layout(state, [&](rec::TopologyData& data) {
    return core::layout_forget_machine(data, machine_id, state.connected_peers);
  });
  if (!result) return result;
  // The machine has to pair again when it next connects.
  settings::forget_trusted_client(state.settings, machine_id);
  return result;
}

LayoutResult topology_update_monitor_position(DaemonState& state, const std::string& monitor_id,
                                              std::int32_t x, std::int32_t y) {
  return edit_layout(state, [&](rec::TopologyData& data) {
    return core::layout_update_monitor_position(data, monitor_id, x, y);
  });
}

}  // namespace velkaro::daemon::topology
