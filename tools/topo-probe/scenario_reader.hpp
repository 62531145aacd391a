#pragma once

// The probe's scenario: one command a line, words separated by spaces.
//
//   # a comment; blank lines are ignored
//   display <id> machine=<n> x=<i> y=<i> width=<u> height=<u> [name=<word>] [scale=<f>]
//   link <id>.<side> <id>.<side> [offset=<f>] [length=<f>]   (side: top bottom left right)
//   cursor <x> <y>
//   active <machine>
//   move <dx> <dy> [confined]
//   nearest <machine> <x> <y>
//   relative <machine> <x> <y>
//   place <machine> <x> <y>
//   segments <machine>
//
// Layout commands change the topology; the others print one result each.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/topology/monitor.hpp"
#include "runtime/result.hpp"

namespace velkaro::tools {

struct LinkCommand {
  core::MonitorId from;
  core::EdgeSide side = core::EdgeSide::Right;
  core::Portal portal;
};
struct CursorCommand {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct ActiveCommand {
  core::MachineId machine = 0;
};
struct MoveCommand {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool confined = false;
};
// nearest, relative and place: a machine and a point.
struct PointQuery {
  enum class Kind { kNearest, kRelative, kPlace };
  Kind kind = Kind::kNearest;
  core::MachineId machine = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct SegmentsCommand {
  core::MachineId machine = 0;
};

using ScenarioCommand = std::variant<core::Monitor, LinkCommand, CursorCommand, ActiveCommand,
                                     MoveCommand, PointQuery, SegmentsCommand>;

// Fails with "line <n>: <what is wrong>" at the first line it cannot read.
Result<std::vector<ScenarioCommand>> read_scenario(std::string_view text);

std::string_view edge_side_name(core::EdgeSide side);

}  // namespace velkaro::tools
