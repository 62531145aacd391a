#pragma once

// The stretches of a machine's display edges that lead to another machine:
// what the input capture needs to know to let the pointer leave the screens.

#include <cstdint>
#include <vector>

#include "core/ids.hpp"
#include "core/topology/monitor.hpp"
#include "core/topology/topology.hpp"

namespace velkaro::core {

// One linked stretch, in the pixels of the display that owns the edge:
// [start, end) along the edge, counted from its top or left end.
struct PortalSegment {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  EdgeSide side = EdgeSide::Top;
  friend bool operator==(const PortalSegment&, const PortalSegment&) = default;
};

// Portals to missing displays and to displays of the same machine give no
// segment. Sorted by x, y, side and start; ties keep their order of discovery.
std::vector<PortalSegment> portal_segments(const Topology& topology, MachineId machine);

}  // namespace velkaro::core
