#include "daemon/topology/peer_topology.hpp"

#include <utility>

namespace velkaro::daemon::topology {

namespace rec = ipc::records;

std::vector<rec::TopologyMonitor> mark_missing_monitors_absent(
    std::vector<rec::TopologyMonitor> previous, const rec::ConnectedPeer& peer) {
  std::vector<rec::TopologyMonitor> out;
  for (auto& monitor : previous) {
    bool live = false;
    for (const auto& m : peer.monitors) {
      if (m.id == monitor.id) live = true;
    }
    if (live) continue;
    monitor.absent = true;
    out.push_back(std::move(monitor));
  }
  return out;
}

std::vector<rec::TopologyMachine> topology_machines_from_snapshot(
    std::vector<core::protocol::TopologySnapshotMachine> machines) {
  std::vector<rec::TopologyMachine> out;
  out.reserve(machines.size());
  for (auto& m : machines) {
    rec::TopologyMachine machine;
    machine.id = std::move(m.id);
    machine.name = std::move(m.name);
    machine.status = std::move(m.status);
    machine.is_local = m.is_local;
    machine.input_enabled = m.input_enabled;
    machine.monitors.reserve(m.monitors.size());
    for (auto& s : m.monitors) {
      machine.monitors.push_back(rec::TopologyMonitor{
          std::move(s.id), std::move(s.name), std::move(s.machine_id), s.x, s.y, s.width, s.height,
          s.scale, s.is_primary, std::nullopt, s.absent.value_or(false)});
    }
    out.push_back(std::move(machine));
  }
  return out;
}

}  // namespace velkaro::daemon::topology
