#include "core/topology/topology_conversion.hpp"

#include <cstdint>
#include <limits>

#include "core/topology/int32_math.hpp"
#include "core/topology/monitor_lookup.hpp"

namespace velkaro::core {
namespace {

namespace rec = ipc::records;

struct ResolvedEnd {
  MonitorId id;
  bool via_absent = false;
};

std::optional<ResolvedEnd> resolve_connection_end(const std::string& text, const Topology& topology,
                                                  const rec::TopologyData& data,
                                                  const std::unordered_set<std::string>& peer_ids) {
  const MonitorLookup lookup = resolve_monitor_id(topology.monitors, data, peer_ids, text);
  if (const auto* found = std::get_if<monitor_lookup::Found>(&lookup)) {
    return ResolvedEnd{found->id, false};
  }
  if (const auto* nearest = std::get_if<monitor_lookup::Nearest>(&lookup)) {
    return ResolvedEnd{nearest->id, true};
  }
  return std::nullopt;
}

Portal whole_edge_to(MonitorId target, EdgeSide side) { return Portal{target, side, 0.0, 1.0}; }

bool is_boundary(const Topology& topology, MonitorId id, EdgeSide side) {
  auto it = topology.monitors.find(id);
  return it != topology.monitors.end() &&
         std::holds_alternative<Boundary>(it->second.edges.on(side));
}

void set_portal(Topology& topology, MonitorId on, EdgeSide side, MonitorId target,
                EdgeSide target_side) {
  auto it = topology.monitors.find(on);
  if (it == topology.monitors.end()) return;
  it->second.edges.on(side) = whole_edge_to(target, target_side);
}

void link_both_ends(Topology& topology, const ConnectionLink& link) {
  set_portal(topology, link.from, link.from_side, link.to, link.to_side);
  set_portal(topology, link.to, link.to_side, link.from, link.from_side);
}

// Sizes halved as signed 32-bit numbers, sums wrapping.
std::pair<std::int32_t, std::int32_t> signed_centre(const Monitor& m) {
  return {wrapping_add(m.x, static_cast<std::int32_t>(m.width) / 2),
          wrapping_add(m.y, static_cast<std::int32_t>(m.height) / 2)};
}

void keep_pointer_on_a_display(Topology& topology) {
  if (machine_monitors(topology, topology.active_machine).empty()) {
    topology.active_machine = kLocalMachine;
  }
  if (topology.monitors.empty()) return;
  if (monitor_at(topology, topology.active_machine, topology.cursor_x, topology.cursor_y)) return;
  const Monitor* target = nullptr;
  for (const auto& [id, monitor] : topology.monitors) {
    if (monitor.machine_id == topology.active_machine) {
      target = &monitor;
      break;
    }
  }
  if (target == nullptr) target = &topology.monitors.begin()->second;
  std::tie(topology.cursor_x, topology.cursor_y) = signed_centre(*target);
}

}  // namespace

void apply_layout(Topology& topology, const rec::TopologyData& data, const KnownMachineIds& known,
                  const std::unordered_set<std::string>& peer_ids) {
  topology.monitors.clear();
  for (const auto& machine : data.machines) {
    if (!takes_part(machine, peer_ids)) continue;
    const MachineId machine_id = resolve_machine_id(machine.id, known);
    for (const auto& display : machine.monitors) {
      if (display.absent) continue;
      Monitor m;
      m.id = MonitorId{text_id_hash(display.id)};
      m.machine_id = machine_id;
      m.name = display.name;
      m.x = display.x;
      m.y = display.y;
      m.width = display.width;
      m.height = display.height;
      m.scale = display.scale;
      insert_monitor(topology, std::move(m));
    }
  }

  std::vector<ConnectionLink> links;
  links.reserve(data.connections.size());
  for (const auto& c : data.connections) {
    auto from = resolve_connection_end(c.from_monitor, topology, data, peer_ids);
    if (!from) continue;
    auto to = resolve_connection_end(c.to_monitor, topology, data, peer_ids);
    if (!to) continue;
    links.push_back(ConnectionLink{from->id, to->id, edge_side_from_name(c.from_edge),
                                   edge_side_from_name(c.to_edge),
                                   from->via_absent || to->via_absent});
  }
  // Direct links first; a later one on the same edge wins.
  for (const auto& link : links) {
    if (!link.via_absent) link_both_ends(topology, link);
  }
  // Links through absent displays only take edges that are still free.
  for (const auto& link : links) {
    if (!link.via_absent) continue;
    if (is_boundary(topology, link.from, link.from_side) &&
        is_boundary(topology, link.to, link.to_side)) {
      link_both_ends(topology, link);
    }
  }
  keep_pointer_on_a_display(topology);
}

std::vector<PortalSegment> capture_portal_segments(
    const Topology& topology, const std::optional<LocalDesktopOrigin>& origin) {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  const auto local = machine_monitors(topology, kLocalMachine);
  if (origin && !local.empty()) {
    std::int32_t least_x = local.front()->x;
    std::int32_t least_y = local.front()->y;
    for (const Monitor* m : local) {
      least_x = std::min(least_x, m->x);
      least_y = std::min(least_y, m->y);
    }
    dx = wrapping_sub(origin->origin_x, least_x);
    dy = wrapping_sub(origin->origin_y, least_y);
  }
  auto segments = portal_segments(topology, kLocalMachine);
  for (auto& s : segments) {
    s.x = wrapping_add(s.x, dx);
    s.y = wrapping_add(s.y, dy);
  }
  return segments;
}

protocol::TopologySnapshot topology_snapshot_from_data(const rec::TopologyData& data) {
  protocol::TopologySnapshot snapshot;
  snapshot.machines.reserve(data.machines.size());
  for (const auto& machine : data.machines) {
    protocol::TopologySnapshotMachine out;
    out.id = machine.id;
    out.name = machine.name;
    out.is_local = machine.is_local;
    out.status = machine.status;
    out.input_enabled = machine.input_enabled;
    out.monitors.reserve(machine.monitors.size());
    for (const auto& m : machine.monitors) {
      protocol::TopologySnapshotMonitor monitor;
      monitor.id = m.id;
      monitor.name = m.name;
      monitor.machine_id = m.machine_id;
      monitor.x = m.x;
      monitor.y = m.y;
      monitor.width = m.width;
      monitor.height = m.height;
      monitor.scale = m.scale;
      monitor.is_primary = m.is_primary;
      if (m.absent) monitor.absent = true;
      out.monitors.push_back(std::move(monitor));
    }
    snapshot.machines.push_back(std::move(out));
  }
  snapshot.connections.reserve(data.connections.size());
  for (const auto& c : data.connections) {
    snapshot.connections.push_back(
        protocol::TopologySnapshotConnection{c.from_monitor, c.from_edge, c.to_monitor, c.to_edge});
  }
  return snapshot;
}

protocol::MonitorUpdateMessage local_monitor_update(const Topology& topology,
                                                    MachineId machine_id) {
  protocol::MonitorUpdateMessage update;
  update.machine_id = machine_id;
  for (const Monitor* m : machine_monitors(topology, kLocalMachine)) {
    update.monitors.push_back(
        protocol::MonitorInfo{m->id, m->name, m->x, m->y, m->width, m->height, m->scale});
  }
  return update;
}

}  // namespace velkaro::core
