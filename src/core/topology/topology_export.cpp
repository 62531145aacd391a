#include "core/topology/topology_export.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/topology/int32_math.hpp"
#include "core/topology/topology_ids.hpp"

namespace velkaro::core {
namespace {

namespace rec = ipc::records;

std::string machine_text_id(MachineId id) { return "machine-" + std::to_string(id); }
std::string monitor_text_id(MonitorId id) { return "mon-" + std::to_string(id.value); }

rec::TopologyData base_from_working(const ExportSource& source) {
  constexpr std::array kSides{EdgeSide::Top, EdgeSide::Bottom, EdgeSide::Left, EdgeSide::Right};
  rec::TopologyData data;
  std::unordered_map<MachineId, std::size_t> machine_index;
  for (const auto& [id, monitor] : source.topology.monitors) {
    auto [it, created] = machine_index.try_emplace(monitor.machine_id, data.machines.size());
    if (created) {
      rec::TopologyMachine machine;
      machine.id = machine_text_id(monitor.machine_id);
      const bool local = monitor.machine_id == kLocalMachine;
      machine.name =
          local ? std::string(source.machine_name) : "Remote-" + std::to_string(monitor.machine_id);
      machine.status = "connected";
      machine.is_local = local;
      if (local) machine.input_enabled = source.input_enabled;
      data.machines.push_back(std::move(machine));
    }
    auto& machine = data.machines[it->second];
    rec::TopologyMonitor display;
    display.id = monitor_text_id(id);
    display.name = monitor.name;
    display.machine_id = machine.id;
    display.x = monitor.x;
    display.y = monitor.y;
    display.width = monitor.width;
    display.height = monitor.height;
    display.scale = monitor.scale;
    machine.monitors.push_back(std::move(display));
    for (EdgeSide side : kSides) {
      const auto* portal = std::get_if<Portal>(&monitor.edges.on(side));
      if (portal == nullptr) continue;
      data.connections.push_back(rec::TopologyConnection{
          monitor_text_id(id), std::string(edge_name(side)),
          monitor_text_id(portal->target_monitor), std::string(edge_name(portal->target_edge))});
    }
  }
  return data;
}

std::int32_t right_end(const rec::TopologyMonitor& m) {
  return wrapping_add(m.x, static_cast<std::int32_t>(m.width));
}

rec::TopologyMonitor display_of(const rec::MonitorInfo& m, const std::string& machine_id,
                                std::int32_t dx, std::int32_t dy) {
  rec::TopologyMonitor d;
  d.id = m.id;
  d.name = m.name;
  d.machine_id = machine_id;
  d.x = wrapping_add(m.x, dx);
  d.y = wrapping_add(m.y, dy);
  d.width = m.width;
  d.height = m.height;
  d.scale = m.scale;
  return d;
}

struct Least {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

Least least_corner(const std::vector<rec::MonitorInfo>& monitors) {
  Least least{monitors.front().x, monitors.front().y};
  for (const auto& m : monitors) {
    least.x = std::min(least.x, m.x);
    least.y = std::min(least.y, m.y);
  }
  return least;
}

// The peer's reported displays replace the machine's, shifted so that the
// first one already known keeps its place; displays it no longer reports
// stay, marked absent.
void rebuild_displays(rec::TopologyMachine& machine, const rec::ConnectedPeer& peer,
                      std::int32_t right_edge) {
  std::vector<rec::TopologyMonitor> rebuilt;
  if (!peer.monitors.empty()) {
    const Least least = least_corner(peer.monitors);
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool shifted = false;
    for (const auto& m : peer.monitors) {
      auto known = std::find_if(machine.monitors.begin(), machine.monitors.end(),
                                [&](const rec::TopologyMonitor& d) { return d.id == m.id; });
      if (known == machine.monitors.end()) continue;
      dx = wrapping_sub(known->x, m.x);
      dy = wrapping_sub(known->y, m.y);
      shifted = true;
      break;
    }
    if (!shifted && !machine.monitors.empty()) {
      std::int32_t greatest_right = right_end(machine.monitors.front());
      std::int32_t least_y = machine.monitors.front().y;
      for (const auto& d : machine.monitors) {
        greatest_right = std::max(greatest_right, right_end(d));
        least_y = std::min(least_y, d.y);
      }
      dx = wrapping_sub(greatest_right, least.x);
      dy = wrapping_sub(least_y, least.y);
    } else if (!shifted) {
      dx = wrapping_sub(right_edge, least.x);
      dy = wrapping_sub(0, least.y);
    }
    for (const auto& m : peer.monitors) rebuilt.push_back(display_of(m, peer.id, dx, dy));
  }
  for (auto& d : machine.monitors) {
    const bool reported = std::any_of(peer.monitors.begin(), peer.monitors.end(),
                                      [&](const rec::MonitorInfo& m) { return m.id == d.id; });
    if (reported) continue;
    d.absent = true;
    rebuilt.push_back(std::move(d));
  }
  machine.monitors = std::move(rebuilt);
}

// Known displays take the sizes and names the server reports; their place,
// flags and platform identifiers stay.
void refresh_reported_displays(rec::TopologyMachine& machine, const rec::ConnectedPeer& peer) {
  for (const auto& m : peer.monitors) {
    auto known = std::find_if(machine.monitors.begin(), machine.monitors.end(),
                              [&](const rec::TopologyMonitor& d) { return d.id == m.id; });
    if (known == machine.monitors.end()) continue;
    known->name = m.name;
    known->width = m.width;
    known->height = m.height;
    known->scale = m.scale;
  }
}

}  // namespace

rec::TopologyData export_layout(const ExportSource& source) {
  rec::TopologyData data = source.applied ? *source.applied : base_from_working(source);

  bool any_display = false;
  std::int32_t greatest_right = 0;
  for (const auto& machine : data.machines) {
    for (const auto& d : machine.monitors) {
      const std::int32_t end = right_end(d);
      greatest_right = any_display ? std::max(greatest_right, end) : end;
      any_display = true;
    }
  }
  const std::int32_t right_edge = any_display ? wrapping_add(greatest_right, 100) : 100;

  if (!source.client_role) {
    for (auto& machine : data.machines) {
      if (machine.is_local) continue;
      const bool connected =
          std::any_of(source.peers.begin(), source.peers.end(),
                      [&](const rec::ConnectedPeer& p) { return p.id == machine.id; });
      if (!connected) machine.status = "disconnected";
    }
  }

  for (const auto& peer : source.peers) {
    auto machine = std::find_if(data.machines.begin(), data.machines.end(),
                                [&](const rec::TopologyMachine& m) { return m.id == peer.id; });
    if (machine == data.machines.end()) {
      rec::TopologyMachine added;
      added.id = peer.id;
      added.name = peer.name;
      added.status = "connected";
      added.is_local = false;
      added.input_enabled = peer.input_enabled;
      if (!peer.monitors.empty()) {
        const Least least = least_corner(peer.monitors);
        for (const auto& m : peer.monitors) {
          added.monitors.push_back(
              display_of(m, peer.id, wrapping_sub(right_edge, least.x), wrapping_sub(0, least.y)));
        }
      }
      data.machines.push_back(std::move(added));
      continue;
    }
    machine->name = peer.name;
    machine->status = "connected";
    machine->input_enabled = peer.input_enabled;
    if (source.client_role) {
      refresh_reported_displays(*machine, peer);
    } else {
      rebuild_displays(*machine, peer, right_edge);
    }
  }

  if (!source.client_role) {
    std::unordered_set<std::string> ids;
    for (const auto& machine : data.machines) {
      for (const auto& d : machine.monitors) ids.insert(d.id);
    }
    std::erase_if(data.connections, [&](const rec::TopologyConnection& c) {
      return !ids.contains(c.from_monitor) || !ids.contains(c.to_monitor);
    });
  }
  return data;
}

}  // namespace velkaro::core
