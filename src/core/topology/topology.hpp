#pragma once

// The working model of the layout: every display of every machine in one
// plane, which machine has the pointer and where the pointer is. It has no
// lock of its own; callers hold the daemon state's lock around every use.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/ids.hpp"
#include "core/topology/monitor.hpp"

namespace velkaro::core {

struct Topology {
  // Each key equals its record's id. The iteration order is not defined;
  // where several displays qualify, the first one the map yields is taken.
  std::unordered_map<MonitorId, Monitor> monitors;
  MachineId active_machine = kLocalMachine;
  std::int32_t cursor_x = 0;
  std::int32_t cursor_y = 0;
};

// Whether (px, py) lies on the monitor: x <= px < x + width and likewise for
// y. The bounds are formed in 64 bits, so a display reaching past the i32
// range covers what lies within it.
constexpr bool monitor_contains(const Monitor& m, std::int32_t px, std::int32_t py) {
  const std::int64_t dx = std::int64_t{px} - m.x;
  const std::int64_t dy = std::int64_t{py} - m.y;
  return dx >= 0 && dx < std::int64_t{m.width} && dy >= 0 && dy < std::int64_t{m.height};
}

// Stores the monitor under its own id, replacing a record with the same id.
void insert_monitor(Topology& topology, Monitor monitor);

// Takes the monitor out of the map; none when there is no such id.
std::optional<Monitor> take_monitor(Topology& topology, MonitorId id);

// Every monitor of the machine, in map order. Valid while the lock is held.
std::vector<const Monitor*> machine_monitors(const Topology& topology, MachineId machine);

// The first monitor of the machine that contains the point, or null.
const Monitor* monitor_at(const Topology& topology, MachineId machine, std::int32_t x,
                          std::int32_t y);

}  // namespace velkaro::core
