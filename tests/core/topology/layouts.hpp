#pragma once

// Small layouts shared by the topology tests.

#include <cstdint>
#include <limits>
#include <string>

#include "core/topology/monitor.hpp"
#include "core/topology/topology.hpp"

namespace velkaro::core::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline Monitor display(std::uint64_t id, MachineId machine, std::int32_t x, std::int32_t y,
                       std::uint32_t width, std::uint32_t height) {
  Monitor m;
  m.id = MonitorId{id};
  m.machine_id = machine;
  m.name = "display " + std::to_string(id);
  m.x = x;
  m.y = y;
  m.width = width;
  m.height = height;
  return m;
}

inline Portal link_to(std::uint64_t target, EdgeSide edge, double offset = 0.0,
                      double length = 1.0) {
  return Portal{MonitorId{target}, edge, offset, length};
}

inline constexpr MonitorId kLeft{1};
inline constexpr MonitorId kRight{2};
inline constexpr MachineId kRightMachine = 5;

// L at (0, 0) on this machine and R at (1920, 0) on machine 5, both
// 1920 x 1080; L's right edge leads to R's left edge with the given stretch.
inline Topology side_by_side(double offset = 0.0, double length = 1.0) {
  Topology t;
  Monitor left = display(kLeft.value, kLocalMachine, 0, 0, 1920, 1080);
  left.edges.right = link_to(kRight.value, EdgeSide::Left, offset, length);
  insert_monitor(t, left);
  insert_monitor(t, display(kRight.value, kRightMachine, 1920, 0, 1920, 1080));
  t.cursor_x = 1919;
  t.cursor_y = 500;
  return t;
}

}  // namespace velkaro::core::testing
