// topo-probe: reads a layout scenario on stdin (see scenario_reader.hpp),
// runs its moves and queries through the topology model and prints one line
// per result, so the pointer step can be checked without the daemon.
//
//   printf 'display 1 machine=0 x=0 y=0 width=1920 height=1080\n...' | topo-probe
//
// With --layout <folder> it runs the topology editor's operations on the
// daemon files in that folder instead (see layout_mode.cpp).

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "core/topology/pointer_crossing.hpp"
#include "core/topology/portal_segments.hpp"
#include "core/topology/topology.hpp"
#include "layout_mode.hpp"
#include "scenario_reader.hpp"

namespace velkaro::tools {
namespace {

struct Runner {
  core::Topology topology;

  void operator()(const core::Monitor& m) { core::insert_monitor(topology, m); }

  void operator()(const LinkCommand& link) {
    auto it = topology.monitors.find(link.from);
    if (it == topology.monitors.end()) {
      std::cout << "link: no display " << link.from.value << "\n";
      return;
    }
    it->second.edges.on(link.side) = link.portal;
  }

  void operator()(const CursorCommand& c) {
    topology.cursor_x = c.x;
    topology.cursor_y = c.y;
  }

  void operator()(const ActiveCommand& a) { topology.active_machine = a.machine; }

  void operator()(const MoveCommand& m) {
    const auto move = core::move_pointer(topology, m.dx, m.dy, !m.confined);
    std::cout << "move " << m.dx << " " << m.dy << (m.confined ? " confined" : "") << " -> "
              << move.x << " " << move.y;
    if (move.machine_changed) {
      std::cout << " machine " << move.from_machine << " -> " << move.to_machine;
    }
    std::cout << " (active " << topology.active_machine << ")\n";
  }

  void operator()(const PointQuery& q) {
    switch (q.kind) {
      case PointQuery::Kind::kNearest:
        print_point("nearest", core::nearest_monitor_point(topology, q.machine, q.x, q.y));
        return;
      case PointQuery::Kind::kRelative:
        print_point("relative", core::to_machine_relative(topology, q.machine, q.x, q.y));
        return;
      case PointQuery::Kind::kPlace:
        core::set_cursor_relative(topology, q.machine, q.x, q.y);
        std::cout << "cursor " << topology.cursor_x << " " << topology.cursor_y << "\n";
        return;
    }
  }

  void operator()(const SegmentsCommand& s) {
    const auto segments = core::portal_segments(topology, s.machine);
    std::cout << "segments " << segments.size() << "\n";
    for (const auto& seg : segments) {
      std::cout << "  " << seg.x << " " << seg.y << " " << seg.width << "x" << seg.height << " "
                << edge_side_name(seg.side) << " " << seg.start << ".." << seg.end << "\n";
    }
  }

  static void print_point(const char* what, const std::optional<core::Point>& p) {
    if (p) {
      std::cout << what << " " << p->x << " " << p->y << "\n";
    } else {
      std::cout << what << " none\n";
    }
  }
};

}  // namespace
}  // namespace velkaro::tools

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--layout") {
    return velkaro::tools::run_layout_mode(argv[2], std::cin, std::cout);
  }
  const std::string text{std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>()};
  auto commands = velkaro::tools::read_scenario(text);
  if (!commands) {
    std::fputs(commands.error().render().c_str(), stderr);
    return 2;
  }
  velkaro::tools::Runner runner;
  for (const auto& command : *commands) std::visit(runner, command);
  return 0;
}
