#include "core/topology/topology.hpp"

#include <utility>

namespace velkaro::core {

void insert_monitor(Topology& topology, Monitor monitor) {
  const MonitorId id = monitor.id;
  topology.monitors.insert_or_assign(id, std::move(monitor));
}

std::optional<Monitor> take_monitor(Topology& topology, MonitorId id) {
  auto node = topology.monitors.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::vector<const Monitor*> machine_monitors(const Topology& topology, MachineId machine) {
  std::vector<const Monitor*> found;
  for (const auto& [id, monitor] : topology.monitors) {
    if (monitor.machine_id == machine) found.push_back(&monitor);
  }
  return found;
}

const Monitor* monitor_at(const Topology& topology, MachineId machine, std::int32_t x,
                          std::int32_t y) {
  for (const auto& [id, monitor] : topology.monitors) {
    if (monitor.machine_id == machine && monitor_contains(monitor, x, y)) return &monitor;
  }
  return nullptr;
}

}  // namespace velkaro::core
