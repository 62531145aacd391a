#include "core/topology/topology_editing.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/topology/int32_math.hpp"

namespace velkaro::core {

namespace rec = ipc::records;

Result<void> layout_move_machine(rec::TopologyData& data, const std::string& machine_id,
                                 std::int32_t dx, std::int32_t dy) {
  auto machine = std::find_if(data.machines.begin(), data.machines.end(),
                              [&](const rec::TopologyMachine& m) { return m.id == machine_id; });
  if (machine == data.machines.end()) return fail("Machine not found");
  for (auto& d : machine->monitors) {
    d.x = wrapping_add(d.x, dx);
    d.y = wrapping_add(d.y, dy);
  }
  return {};
}

Result<void> layout_add_connection(rec::TopologyData& data, const std::string& from_monitor,
                                   const std::string& from_edge, const std::string& to_monitor,
                                   const std::string& to_edge) {
  std::unordered_set<std::string> ids;
  for (const auto& machine : data.machines) {
    for (const auto& d : machine.monitors) ids.insert(d.id);
  }
  if (!ids.contains(from_monitor) || !ids.contains(to_monitor)) {
    return fail("Connection references an unknown monitor");
  }
  auto is_from = [&](const std::string& m, const std::string& e) {
    return m == from_monitor && e == from_edge;
  };
  auto is_to = [&](const std::string& m, const std::string& e) {
    return m == to_monitor && e == to_edge;
  };
  std::erase_if(data.connections, [&](const rec::TopologyConnection& c) {
    return is_from(c.from_monitor, c.from_edge) || is_to(c.from_monitor, c.from_edge) ||
           is_to(c.to_monitor, c.to_edge) || is_from(c.to_monitor, c.to_edge);
  });
  data.connections.push_back(rec::TopologyConnection{from_monitor, from_edge, to_monitor, to_edge});
  return {};
}

void layout_remove_connection(rec::TopologyData& data, const std::string& from_monitor,
                              const std::string& from_edge) {
  std::erase_if(data.connections, [&](const rec::TopologyConnection& c) {
    return (c.from_monitor == from_monitor && c.from_edge == from_edge) ||
           (c.to_monitor == from_monitor && c.to_edge == from_edge);
  });
}

Result<void> layout_remove_monitor(rec::TopologyData& data, const std::string& monitor_id) {
  auto named = [&](const rec::TopologyMonitor& d) { return d.id == monitor_id; };
  auto machine =
      std::find_if(data.machines.begin(), data.machines.end(), [&](const rec::TopologyMachine& m) {
        return std::any_of(m.monitors.begin(), m.monitors.end(), named);
      });
  if (machine == data.machines.end()) return fail("No monitor " + monitor_id + " to remove");
  const bool detected =
      std::any_of(machine->monitors.begin(), machine->monitors.end(),
                  [&](const rec::TopologyMonitor& d) { return named(d) && !d.absent; });
  if (detected) return fail("Only a display that is not detected can be removed");
  std::erase_if(machine->monitors, named);
  std::erase_if(data.connections, [&](const rec::TopologyConnection& c) {
    return c.from_monitor == monitor_id || c.to_monitor == monitor_id;
  });
  return {};
}

Result<void> layout_forget_machine(rec::TopologyData& data, const std::string& machine_id,
                                   const std::vector<rec::ConnectedPeer>& peers) {
  const bool connected = std::any_of(
      peers.begin(), peers.end(), [&](const rec::ConnectedPeer& p) { return p.id == machine_id; });
  if (connected) return fail("Disconnect the machine before forgetting it");
  auto machine = std::find_if(
      data.machines.begin(), data.machines.end(),
      [&](const rec::TopologyMachine& m) { return m.id == machine_id && !m.is_local; });
  if (machine == data.machines.end()) return fail("No machine " + machine_id + " to forget");
  std::unordered_set<std::string> ids;
  for (const auto& d : machine->monitors) ids.insert(d.id);
  data.machines.erase(machine);
  std::erase_if(data.connections, [&](const rec::TopologyConnection& c) {
    return ids.contains(c.from_monitor) || ids.contains(c.to_monitor);
  });
  return {};
}

Result<void> layout_update_monitor_position(rec::TopologyData& data, const std::string& monitor_id,
                                            std::int32_t x, std::int32_t y) {
  for (auto& machine : data.machines) {
    for (auto& d : machine.monitors) {
      if (d.id != monitor_id) continue;
      d.x = x;
      d.y = y;
      return {};
    }
  }
  return fail("Monitor not found");
}

}  // namespace velkaro::core
