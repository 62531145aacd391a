// The pointer step on a 16-display layout: a 4 x 4 grid of 1920 x 1080
// displays, each on its own machine, every shared edge linked both ways.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_counter.hpp"
#include "core/topology/pointer_crossing.hpp"
#include "core/topology/topology.hpp"

namespace {

using namespace velkaro::core;

constexpr int kColumns = 4;
constexpr int kRows = 4;
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

std::uint64_t grid_id(int column, int row) {
  return static_cast<std::uint64_t>(row * kColumns + column + 1);
}

Topology grid_layout() {
  Topology t;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      Monitor m;
      m.id = MonitorId{grid_id(column, row)};
      m.machine_id = grid_id(column, row) - 1;
      m.name = "grid";
      m.x = column * kWidth;
      m.y = row * kHeight;
      m.width = kWidth;
      m.height = kHeight;
      if (column > 0) m.edges.left = Portal{MonitorId{grid_id(column - 1, row)}, EdgeSide::Right};
      if (column + 1 < kColumns) {
        m.edges.right = Portal{MonitorId{grid_id(column + 1, row)}, EdgeSide::Left};
      }
      if (row > 0) m.edges.top = Portal{MonitorId{grid_id(column, row - 1)}, EdgeSide::Bottom};
      if (row + 1 < kRows)
        m.edges.bottom = Portal{MonitorId{grid_id(column, row + 1)}, EdgeSide::Top};
      insert_monitor(t, m);
    }
  }
  return t;
}

void report_allocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(velkaro::bench::allocation_count() - before),
                         benchmark::Counter::kAvgIterations);
}

// Every step crosses: back and forth over the link between the two middle
// displays of the second row.
void BM_StepAcrossALink(benchmark::State& state) {
  Topology t = grid_layout();
  t.active_machine = grid_id(1, 1) - 1;
  t.cursor_x = 2 * kWidth - 1;
  t.cursor_y = kHeight + 500;
  std::int32_t dx = 1;
  const std::uint64_t before = velkaro::bench::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(move_pointer_crossing(t, dx, 0));
    dx = -dx;
  }
  report_allocations(state, before);
}
BENCHMARK(BM_StepAcrossALink);

// A step inside one display, the common case while the pointer moves.
void BM_StepWithinADisplay(benchmark::State& state) {
  Topology t = grid_layout();
  t.active_machine = grid_id(2, 2) - 1;
  t.cursor_x = 2 * kWidth + 900;
  t.cursor_y = 2 * kHeight + 500;
  std::int32_t dx = 3;
  const std::uint64_t before = velkaro::bench::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(move_pointer_crossing(t, dx, -dx));
    dx = -dx;
  }
  report_allocations(state, before);
}
BENCHMARK(BM_StepWithinADisplay);

// A confined step pressed against a linked edge.
void BM_ConfinedStepAgainstALink(benchmark::State& state) {
  Topology t = grid_layout();
  t.active_machine = grid_id(3, 3) - 1;
  t.cursor_x = 3 * kWidth;
  t.cursor_y = 3 * kHeight + 10;
  const std::uint64_t before = velkaro::bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(move_pointer_confined(t, -1, 0));
  report_allocations(state, before);
}
BENCHMARK(BM_ConfinedStepAgainstALink);

}  // namespace
