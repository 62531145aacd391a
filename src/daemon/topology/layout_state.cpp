#include "daemon/topology/layout_state.hpp"

#include <string>
#include <unordered_set>

#include "core/topology/topology_export.hpp"
#include "core/topology/topology_ids.hpp"

namespace velkaro::daemon::topology {

namespace {

std::optional<core::LocalDesktopOrigin> desktop_origin(const DaemonState& state) {
  if (!state.reference_point) return std::nullopt;
  const auto& p = *state.reference_point;
  return core::LocalDesktopOrigin{p.origin_x, p.origin_y, p.home_x, p.home_y};
}

}  // namespace

void apply_topology_data(DaemonState& state, const ipc::records::TopologyData& data) {
  // A copy first: `data` may be the state's own `ui_topology`.
  ipc::records::TopologyData applied = data;
  std::unordered_set<std::string> peer_ids;
  for (const auto& peer : state.connected_peers) peer_ids.insert(peer.id);
  core::apply_layout(state.topology, applied, state.machine_names, peer_ids);
  state.ui_topology = std::move(applied);
  publish_portal_segments(state);
}

void publish_portal_segments(DaemonState& state) {
  state.portal_segments.send(core::capture_portal_segments(state.topology, desktop_origin(state)));
}

core::protocol::Message topology_announcement(const DaemonState& state,
                                              const ipc::records::TopologyData& data) {
  if (state.connected_server) {
    // A stored 0 would name the server's own machine, so it counts as unset.
    const auto& configured = state.settings.machine_id;
    const core::MachineId id =
        configured && *configured != 0 ? *configured : core::text_id_hash(state.machine_name);
    return core::local_monitor_update(state.topology, id);
  }
  return core::protocol::TopologyUpdateMessage{core::topology_snapshot_from_data(data)};
}

std::vector<LayoutAnnouncement> layout_announcements(const DaemonState& state,
                                                     const ipc::records::TopologyData& data) {
  std::vector<LayoutAnnouncement> out;
  if (state.role_sender) {
    out.push_back({*state.role_sender,
                   core::protocol::TopologyUpdateMessage{core::topology_snapshot_from_data(data)}});
  }
  if (state.client_sender && state.connected_server) {
    out.push_back({*state.client_sender, topology_announcement(state, data)});
  }
  return out;
}

ipc::records::TopologyData export_topology(const DaemonState& state) {
  return core::export_layout(core::ExportSource{
      .applied = state.ui_topology,
      .topology = state.topology,
      .machine_name = state.machine_name,
      .input_enabled = state.input_enabled,
      .peers = state.connected_peers,
      .client_role = state.connected_server.has_value(),
  });
}

}  // namespace velkaro::daemon::topology
