#include "core/topology/pointer_crossing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/topology/int32_math.hpp"

namespace velkaro::core {
namespace {

// The 64-bit float epsilon: the least length a linked stretch counts as, so
// that the mapping never divides by zero and a NaN length becomes this.
constexpr double kLeastPortalLength = std::numeric_limits<double>::epsilon();

// The last column and row of a display of at least one pixel, cut at the i32
// limit for a display that would reach past it.
std::int32_t right_border(const Monitor& m) {
  return saturate_to_i32(std::int64_t{m.x} + std::int64_t{m.width} - 1);
}
std::int32_t bottom_border(const Monitor& m) {
  return saturate_to_i32(std::int64_t{m.y} + std::int64_t{m.height} - 1);
}

// lo <= hi always holds here: the display has at least one pixel.
std::int32_t clamp_i32(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

const Monitor* first_containing(const Topology& topology, MachineId machine, std::int32_t x,
                                std::int32_t y) {
  return monitor_at(topology, machine, x, y);
}

const Monitor* first_containing_any(const Topology& topology, std::int32_t x, std::int32_t y) {
  for (const auto& [id, monitor] : topology.monitors) {
    if (monitor_contains(monitor, x, y)) return &monitor;
  }
  return nullptr;
}

PointerMove stay(Topology& topology, std::int32_t x, std::int32_t y) {
  topology.cursor_x = x;
  topology.cursor_y = y;
  return PointerMove{.x = x, .y = y};
}

// The first edge of M that the move leaves through and that carries a portal;
// left and right are tested before top and bottom, so at a corner a side
// portal wins.
const Portal* leaving_portal(const Monitor& m, std::int32_t dx, std::int32_t dy, std::int32_t nx,
                             std::int32_t ny, EdgeSide& side) {
  const std::int32_t r = right_border(m);
  const std::int32_t b = bottom_border(m);
  const std::array<bool, 4> leaves{
      nx < m.x || (dx < 0 && nx == m.x),
      nx > r || (dx > 0 && nx == r),
      ny < m.y || (dy < 0 && ny == m.y),
      ny > b || (dy > 0 && ny == b),
  };
  constexpr std::array kOrder{EdgeSide::Left, EdgeSide::Right, EdgeSide::Top, EdgeSide::Bottom};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (!leaves[i]) continue;
    if (const auto* portal = std::get_if<Portal>(&m.edges.on(kOrder[i]))) {
      side = kOrder[i];
      return portal;
    }
  }
  return nullptr;
}

// Where along the target edge of n pixels the pointer enters, for the
// position t in [0, 1] (or NaN, which enters at the first pixel).
std::int32_t entry_index(double t, std::uint32_t n) {
  const double last = n == 0 ? 0.0 : static_cast<double>(n - 1);
  return saturate_to_i32(std::round(t * last));
}

// The i32 value of base + extent - 1, wrapping; for a display of size 0 this
// is the pixel before its position.
std::int32_t last_line(std::int32_t base, std::uint32_t extent) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + extent - 1u);
}

Point entry_point(const Monitor& m, EdgeSide side, std::int32_t nx, std::int32_t ny,
                  const Portal& portal, const Monitor& target) {
  const bool vertical = side == EdgeSide::Left || side == EdgeSide::Right;
  const double pos = static_cast<double>(vertical ? wrapping_sub(ny, m.y) : wrapping_sub(nx, m.x));
  const double ext = static_cast<double>(std::max<std::uint32_t>(vertical ? m.height : m.width, 1));
  const double o = clamp_keeping_nan(portal.offset, 0.0, 1.0);
  const double l = std::fmax(clamp_keeping_nan(portal.length, 0.0, 1.0), kLeastPortalLength);
  const double t = clamp_keeping_nan((pos / ext - o) / l, 0.0, 1.0);
  switch (portal.target_edge) {
    case EdgeSide::Top:
      return {wrapping_add(target.x, entry_index(t, target.width)), target.y};
    case EdgeSide::Bottom:
      return {wrapping_add(target.x, entry_index(t, target.width)),
              last_line(target.y, target.height)};
    case EdgeSide::Left:
      return {target.x, wrapping_add(target.y, entry_index(t, target.height))};
    case EdgeSide::Right:
      break;
  }
  return {last_line(target.x, target.width), wrapping_add(target.y, entry_index(t, target.height))};
}

void origin_of(const Topology& topology, MachineId machine, bool& found, std::int32_t& ox,
               std::int32_t& oy) {
  found = false;
  ox = std::numeric_limits<std::int32_t>::max();
  oy = std::numeric_limits<std::int32_t>::max();
  for (const auto& [id, monitor] : topology.monitors) {
    if (monitor.machine_id != machine) continue;
    found = true;
    ox = std::min(ox, monitor.x);
    oy = std::min(oy, monitor.y);
  }
}

}  // namespace

PointerMove move_pointer(Topology& topology, std::int32_t dx, std::int32_t dy,
                         bool allow_crossing) {
  const MachineId active = topology.active_machine;
  const Monitor* current = first_containing(topology, active, topology.cursor_x, topology.cursor_y);
  if (current == nullptr) {
    // The layout changed under the pointer: bring it back onto the active
    // machine's displays first. This write stays whatever follows.
    if (auto p = nearest_monitor_point(topology, active, topology.cursor_x, topology.cursor_y)) {
      topology.cursor_x = p->x;
      topology.cursor_y = p->y;
      current = first_containing(topology, active, p->x, p->y);
    }
  }
  const std::int32_t nx = wrapping_add(topology.cursor_x, dx);
  const std::int32_t ny = wrapping_add(topology.cursor_y, dy);
  if (topology.monitors.empty()) return stay(topology, nx, ny);

  MachineId machine = active;
  if (current == nullptr) {
    // On none of the active machine's displays: whichever display holds the
    // pointer stands in for this one step.
    current = first_containing_any(topology, topology.cursor_x, topology.cursor_y);
    if (current == nullptr) return stay(topology, nx, ny);
    machine = current->machine_id;
  }
  const Monitor& m = *current;

  if (allow_crossing) {
    EdgeSide side = EdgeSide::Top;
    if (const Portal* portal = leaving_portal(m, dx, dy, nx, ny, side)) {
      auto target = topology.monitors.find(portal->target_monitor);
      if (target == topology.monitors.end()) {
        return stay(topology, clamp_i32(nx, m.x, right_border(m)),
                    clamp_i32(ny, m.y, bottom_border(m)));
      }
      const Monitor& t = target->second;
      const Point entry = entry_point(m, side, nx, ny, *portal, t);
      PointerMove result = stay(topology, entry.x, entry.y);
      if (t.machine_id != machine) {
        topology.active_machine = t.machine_id;
        result.machine_changed = true;
        result.from_machine = machine;
        result.to_machine = t.machine_id;
      }
      return result;
    }
  }

  if (first_containing(topology, machine, nx, ny) != nullptr) return stay(topology, nx, ny);
  return stay(topology, clamp_i32(nx, m.x, right_border(m)), clamp_i32(ny, m.y, bottom_border(m)));
}

std::optional<Point> nearest_monitor_point(const Topology& topology, MachineId machine,
                                           std::int32_t x, std::int32_t y) {
  // Differences are taken in 64 bits and squared in 128, so even points at
  // opposite ends of the i32 range compare exactly.
  __extension__ using Distance = unsigned __int128;
  std::optional<Point> best;
  Distance best_distance = 0;
  for (const auto& [id, m] : topology.monitors) {
    if (m.machine_id != machine || m.width == 0 || m.height == 0) continue;
    const Point q{clamp_i32(x, m.x, right_border(m)), clamp_i32(y, m.y, bottom_border(m))};
    const std::int64_t ddx = std::int64_t{q.x} - x;
    const std::int64_t ddy = std::int64_t{q.y} - y;
    const auto adx = static_cast<std::uint64_t>(ddx < 0 ? -ddx : ddx);
    const auto ady = static_cast<std::uint64_t>(ddy < 0 ? -ddy : ddy);
    const Distance d = Distance{adx} * adx + Distance{ady} * ady;
    if (!best || d < best_distance) {
      best = q;
      best_distance = d;
    }
  }
  return best;
}

std::optional<Point> to_machine_relative(const Topology& topology, MachineId machine,
                                         std::int32_t x, std::int32_t y) {
  bool found = false;
  std::int32_t ox = 0;
  std::int32_t oy = 0;
  origin_of(topology, machine, found, ox, oy);
  if (!found) return std::nullopt;
  return Point{wrapping_sub(x, ox), wrapping_sub(y, oy)};
}

void set_cursor_relative(Topology& topology, MachineId machine, std::int32_t x, std::int32_t y) {
  if (machine != topology.active_machine) return;
  bool found = false;
  std::int32_t ox = 0;
  std::int32_t oy = 0;
  origin_of(topology, machine, found, ox, oy);
  if (!found) return;
  const Point p{saturating_add(x, ox), saturating_add(y, oy)};
  const Point placed = nearest_monitor_point(topology, machine, p.x, p.y).value_or(p);
  topology.cursor_x = placed.x;
  topology.cursor_y = placed.y;
}

}  // namespace velkaro::core
