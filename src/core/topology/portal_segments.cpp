#include "core/topology/portal_segments.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "core/topology/int32_math.hpp"

namespace velkaro::core {
namespace {

// A fraction of an edge of `pixels` pixels as a pixel index, rounded half
// away from zero. The clamp lets NaN through, and NaN ends up as 0.
std::uint32_t edge_pixel(double fraction, std::uint32_t pixels) {
  return saturate_to_u32(std::round(clamp_keeping_nan(fraction, 0.0, 1.0) * pixels));
}

}  // namespace

std::vector<PortalSegment> portal_segments(const Topology& topology, MachineId machine) {
  constexpr std::array kSides{EdgeSide::Top, EdgeSide::Bottom, EdgeSide::Left, EdgeSide::Right};
  std::vector<PortalSegment> segments;
  for (const auto& [id, monitor] : topology.monitors) {
    if (monitor.machine_id != machine) continue;
    for (EdgeSide side : kSides) {
      const auto* portal = std::get_if<Portal>(&monitor.edges.on(side));
      if (portal == nullptr) continue;
      auto target = topology.monitors.find(portal->target_monitor);
      if (target == topology.monitors.end() || target->second.machine_id == machine) continue;
      const bool horizontal = side == EdgeSide::Top || side == EdgeSide::Bottom;
      const std::uint32_t pixels = horizontal ? monitor.width : monitor.height;
      // The end uses the raw offset, so a stretch starting before the edge
      // still ends where offset + length says.
      const std::uint32_t start = edge_pixel(portal->offset, pixels);
      const std::uint32_t end = edge_pixel(portal->offset + portal->length, pixels);
      if (start >= end) continue;
      segments.push_back({monitor.x, monitor.y, monitor.width, monitor.height, start, end, side});
    }
  }
  std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
    return std::tuple(a.x, a.y, a.side, a.start) < std::tuple(b.x, b.y, b.side, b.start);
  });
  return segments;
}

}  // namespace velkaro::core
