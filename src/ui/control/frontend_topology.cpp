#include "ui/control/frontend_topology.hpp"

#include <utility>

namespace velkaro::ui {

namespace {

FrontendMonitor frontend_monitor(ipc::records::TopologyMonitor m) {
  return FrontendMonitor{.id = std::move(m.id),
                         .machine_id = std::move(m.machine_id),
                         .name = std::move(m.name),
                         .width = m.width,
                         .height = m.height,
                         .x = m.x,
                         .y = m.y,
                         .scale = m.scale,
                         .absent = m.absent};
}

FrontendMachine frontend_machine(ipc::records::TopologyMachine m) {
  FrontendMachine out{.id = std::move(m.id),
                      .name = std::move(m.name),
                      .status = std::move(m.status),
                      .is_local = m.is_local,
                      .input_enabled = m.input_enabled,
                      .monitors = {}};
  out.monitors.reserve(m.monitors.size());
  for (auto& monitor : m.monitors) out.monitors.push_back(frontend_monitor(std::move(monitor)));
  return out;
}

}  // namespace

FrontendTopology topology_for_frontend(ipc::records::TopologyData topology) {
  FrontendTopology out;
  out.machines.reserve(topology.machines.size());
  for (auto& machine : topology.machines)
    out.machines.push_back(frontend_machine(std::move(machine)));
  out.connections = std::move(topology.connections);
  return out;
}

std::string topology_result_json(FrontendTopology topology) {
  std::string out;
  ipc::json::Writer w(out);
  ipc::json::write_record(w, topology);
  return out;
}

}  // namespace velkaro::ui
