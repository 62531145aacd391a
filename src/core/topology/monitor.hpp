#pragma once

// One display in the shared plane and the links on its four edges.

#include <cstdint>
#include <string>
#include <variant>

#include "core/ids.hpp"

namespace velkaro::core {

enum class EdgeSide : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// A link from the edge that stores it to an edge of another display. `offset`
// and `length` are fractions of the source edge's length, counted from its
// top or left end; they may hold any value and are clamped where used.
struct Portal {
  MonitorId target_monitor;
  EdgeSide target_edge = EdgeSide::Left;
  double offset = 0.0;
  double length = 1.0;
  friend bool operator==(const Portal&, const Portal&) = default;
};

// An edge without a link: the pointer stops there.
struct Boundary {
  friend bool operator==(Boundary, Boundary) = default;
};

using Edge = std::variant<Boundary, Portal>;

struct MonitorEdges {
  Edge top;
  Edge bottom;
  Edge left;
  Edge right;

  const Edge& on(EdgeSide side) const;
  Edge& on(EdgeSide side);
  friend bool operator==(const MonitorEdges&, const MonitorEdges&) = default;
};

// Covers the columns x .. x + width - 1 and rows y .. y + height - 1 of the
// plane, in physical pixels. `scale` is only carried for display.
struct Monitor {
  MonitorId id;
  MachineId machine_id = kLocalMachine;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  MonitorEdges edges;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

inline const Edge& MonitorEdges::on(EdgeSide side) const {
  switch (side) {
    case EdgeSide::Top:
      return top;
    case EdgeSide::Bottom:
      return bottom;
    case EdgeSide::Left:
      return left;
    case EdgeSide::Right:
      break;
  }
  return right;
}

inline Edge& MonitorEdges::on(EdgeSide side) {
  return const_cast<Edge&>(static_cast<const MonitorEdges&>(*this).on(side));
}

}  // namespace velkaro::core
