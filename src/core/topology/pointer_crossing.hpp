#pragma once

// The pointer step: one relative movement applied to the topology, following
// a linked edge onto the next display, possibly of another machine. Callers
// hold the daemon state's write lock for the step.

#include <cstdint>
#include <optional>

#include "core/ids.hpp"
#include "core/topology/topology.hpp"

namespace velkaro::core {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(Point, Point) = default;
};

struct PointerMove {
  bool machine_changed = false;
  // Both meaningful only when machine_changed is true.
  MachineId from_machine = kLocalMachine;
  MachineId to_machine = kLocalMachine;
  // The new cursor, always equal to the topology's after the step.
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PointerMove&, const PointerMove&) = default;
};

// Applies (dx, dy); linked edges are followed only when allow_crossing is
// set. Never allocates. Coordinate sums wrap at the i32 limits.
PointerMove move_pointer(Topology& topology, std::int32_t dx, std::int32_t dy, bool allow_crossing);

inline PointerMove move_pointer_crossing(Topology& topology, std::int32_t dx, std::int32_t dy) {
  return move_pointer(topology, dx, dy, true);
}

inline PointerMove move_pointer_confined(Topology& topology, std::int32_t dx, std::int32_t dy) {
  return move_pointer(topology, dx, dy, false);
}

// The point of the machine's non-empty displays nearest to (x, y); the first
// of equally near displays wins. None when the machine has no such display.
std::optional<Point> nearest_monitor_point(const Topology& topology, MachineId machine,
                                           std::int32_t x, std::int32_t y);

// A layout point in the machine's own coordinates, whose origin is the least
// x and y of its displays. None when the machine has no display.
std::optional<Point> to_machine_relative(const Topology& topology, MachineId machine,
                                         std::int32_t x, std::int32_t y);

// Places the cursor at a point given in the machine's own coordinates, only
// while that machine is the active one.
void set_cursor_relative(Topology& topology, MachineId machine, std::int32_t x, std::int32_t y);

}  // namespace velkaro::core
