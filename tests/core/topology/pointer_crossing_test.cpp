#include "core/topology/pointer_crossing.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

#include "layouts.hpp"

namespace velkaro::core {
namespace {

using testing::display;
using testing::kLeft;
using testing::kRight;
using testing::kRightMachine;
using testing::link_to;
using testing::side_by_side;

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
using testing::kInf;
using testing::kNaN;

PointerMove no_change(std::int32_t x, std::int32_t y) { return PointerMove{.x = x, .y = y}; }
PointerMove changed(MachineId from, MachineId to, std::int32_t x, std::int32_t y) {
  return PointerMove{true, from, to, x, y};
}

// Layouts the table below starts from; each sets the cursor it needs.
Topology with_stretch(double offset, double length) { return side_by_side(offset, length); }

Topology missing_target() {
  Topology t = side_by_side();
  take_monitor(t, kRight);
  return t;
}

Topology one_pixel_target() {
  Topology t = side_by_side();
  t.monitors.at(kRight).width = 1;
  t.monitors.at(kRight).height = 1;
  t.monitors.at(kRight).y = 300;
  return t;
}

// L's right edge leads to the top edge of R, which sits below and to the right.
Topology right_into_top() {
  Topology t = side_by_side();
  t.monitors.at(kLeft).edges.right = link_to(kRight.value, EdgeSide::Top);
  t.monitors.at(kRight).y = 1080;
  return t;
}

// L's top edge is a portal too: at the top-right corner the right one wins.
Topology portals_on_two_sides() {
  Topology t = side_by_side();
  insert_monitor(t, display(3, 9, 0, -1080, 1920, 1080));
  t.monitors.at(kLeft).edges.top = link_to(3, EdgeSide::Bottom);
  return t;
}

// Two displays of this machine next to each other with no link between them.
Topology two_local_displays() {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, 0, 0, 1920, 1080));
  insert_monitor(t, display(2, kLocalMachine, 1920, 200, 1280, 1024));
  return t;
}

// A 0 x 0 display of machine 5 at the least column, entered on its right edge.
Topology zero_size_target_at_least_column() {
  Topology t = side_by_side();
  t.monitors.at(kLeft).edges.right = link_to(kRight.value, EdgeSide::Right);
  auto& r = t.monitors.at(kRight);
  r.x = kI32Min;
  r.y = 40;
  r.width = 0;
  r.height = 0;
  return t;
}

// A display of this machine whose right border is the column before i32's end.
Topology display_at_the_i32_end() {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, kI32Max - 1919, 0, 1919, 1080));
  return t;
}

// Only machine 7 has displays, far from the cursor.
Topology displays_elsewhere() {
  Topology t;
  insert_monitor(t, display(1, 7, 0, 0, 100, 100));
  return t;
}

// L on machine 0 and a portal back from R into L: a crossing within one
// machine while the active machine (3) has no display.
Topology stand_in_machine() {
  Topology t;
  Monitor a = display(1, kLocalMachine, 0, 0, 100, 100);
  Monitor b = display(2, kLocalMachine, 1000, 0, 100, 100);
  a.edges.right = link_to(2, EdgeSide::Left);
  insert_monitor(t, a);
  insert_monitor(t, b);
  return t;
}

struct StepCase {
  std::string name;
  Topology (*layout)();
  std::int32_t cursor_x;
  std::int32_t cursor_y;
  MachineId active;
  std::int32_t dx;
  std::int32_t dy;
  bool crossing;
  PointerMove expected;
  MachineId active_after;
  friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
};

class PointerStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(PointerStepTest, MovesTheCursorAndReportsTheMachineItEndsOn) {
  const auto& c = GetParam();
  Topology t = c.layout();
  t.cursor_x = c.cursor_x;
  t.cursor_y = c.cursor_y;
  t.active_machine = c.active;
  const PointerMove move = move_pointer(t, c.dx, c.dy, c.crossing);
  EXPECT_EQ(move, c.expected);
  EXPECT_EQ(t.cursor_x, move.x);
  EXPECT_EQ(t.cursor_y, move.y);
  EXPECT_EQ(t.active_machine, c.active_after);
}

Topology whole_edge() { return with_stretch(0.0, 1.0); }
Topology second_half() { return with_stretch(0.5, 0.5); }
Topology nan_offset() { return with_stretch(kNaN, 1.0); }
Topology nan_length() { return with_stretch(0.25, kNaN); }
Topology infinite_stretch() { return with_stretch(-kInf, kInf); }
Topology empty() { return {}; }

INSTANTIATE_TEST_SUITE_P(
    Crossing, PointerStepTest,
    ::testing::Values(
        StepCase{"OnePixelPastTheBorderCrosses", whole_edge, 1919, 500, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 500), kRightMachine},
        StepCase{"LandingOnTheBorderWhileMovingOutCrosses", whole_edge, 1918, 500, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 500), kRightMachine},
        StepCase{"ForbiddenCrossingStopsAtTheBorder", whole_edge, 1919, 500, 0, 1, 0, false,
                 no_change(1919, 500), 0},
        StepCase{"MovingWithinTheDisplay", whole_edge, 100, 100, 0, 50, -20, true,
                 no_change(150, 80), 0},
        StepCase{"BoundaryStopsTheMove", whole_edge, 5, 500, 0, -40, 0, true, no_change(0, 500), 0},
        StepCase{"BeforeTheStretchEntersAtTheFirstPixel", second_half, 1919, 100, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 0), kRightMachine},
        StepCase{"HalfWayThroughTheStretchRoundsAwayFromZero", second_half, 1919, 810, 0, 1, 0,
                 true, changed(0, kRightMachine, 1920, 540), kRightMachine},
        StepCase{"NaNOffsetEntersAtTheFirstPixel", nan_offset, 1919, 700, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 0), kRightMachine},
        StepCase{"NaNLengthEntersAtTheLastPixel", nan_length, 1919, 700, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 1079), kRightMachine},
        StepCase{"NaNLengthAtTheStretchStartEntersAtTheFirstPixel", nan_length, 1919, 270, 0, 1, 0,
                 true, changed(0, kRightMachine, 1920, 0), kRightMachine},
        StepCase{"InfiniteFractionsClampToTheWholeEdge", infinite_stretch, 1919, 500, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 500), kRightMachine},
        StepCase{"MissingTargetClampsIntoTheDisplay", missing_target, 1919, 500, 0, 1, 0, true,
                 no_change(1919, 500), 0},
        StepCase{"OnePixelTargetTakesEveryCrossing", one_pixel_target, 1919, 1000, 0, 1, 0, true,
                 changed(0, kRightMachine, 1920, 300), kRightMachine},
        StepCase{"RightEdgeIntoATopEdge", right_into_top, 1919, 540, 0, 3, 0, true,
                 changed(0, kRightMachine, 1920 + 960, 1080), kRightMachine},
        StepCase{"SidePortalWinsAtACorner", portals_on_two_sides, 1919, 0, 0, 1, -1, true,
                 changed(0, kRightMachine, 1920, 0), kRightMachine},
        StepCase{"TopPortalWhenOnlyTheTopIsLeft", portals_on_two_sides, 10, 0, 0, 0, -1, true,
                 changed(0, 9, 10, -1), 9},
        StepCase{"FarCursorIsSnappedBeforeTheMove", whole_edge, 5000, 5000, 0, -10, -10, true,
                 no_change(1909, 1069), 0},
        StepCase{"ActiveMachineWithoutDisplaysUsesTheOneUnderThePointer", stand_in_machine, 99, 50,
                 3, 1, 0, true, no_change(1000, 50), 3},
        StepCase{"FreeMoveOntoATouchingDisplayOfTheSameMachine", two_local_displays, 1919, 300, 0,
                 5, 0, true, no_change(1924, 300), 0},
        StepCase{"ClampedWhenTheTouchingDisplayIsMissed", two_local_displays, 1919, 100, 0, 5, 0,
                 true, no_change(1919, 100), 0},
        StepCase{"EmptyTopologyMovesWithoutBounds", empty, 10, 10, 0, -30, 7, true,
                 no_change(-20, 17), 0},
        StepCase{"OffEveryDisplayMovesWithoutBounds", displays_elsewhere, 500, 500, 0, 30, 0, true,
                 no_change(530, 500), 0}),
    [](const auto& info) { return info.param.name; });

// The sums that overflow i32 wrap in two's complement; UBSan stays silent.
INSTANTIATE_TEST_SUITE_P(
    WrapAround, PointerStepTest,
    ::testing::Values(
        StepCase{"EmptyTopologyWrapsAtBothLimits", empty, kI32Max, kI32Min, 0, 1, -1, true,
                 no_change(kI32Min, kI32Max), 0},
        StepCase{"LargestMovesWrapAtBothLimits", empty, kI32Min, kI32Max, 0, kI32Min, kI32Max, true,
                 no_change(0, -2), 0},
        StepCase{"OffEveryDisplayWraps", displays_elsewhere, kI32Max - 1, 0, 0, 5, 0, true,
                 no_change(kI32Min + 3, 0), 0},
        // kI32Max - 1 + kI32Max wraps to -3, left of the display: clamped to its left border.
        StepCase{"WrappedMoveIsClampedIntoTheDisplay", display_at_the_i32_end, kI32Max - 1, 10, 0,
                 kI32Max, 0, true, no_change(kI32Max - 1919, 10), 0},
        StepCase{"RightBorderOfAZeroSizeTargetWrapsToTheGreatestColumn",
                 zero_size_target_at_least_column, 1919, 500, 0, 1, 0, true,
                 changed(0, kRightMachine, kI32Max, 40), kRightMachine}),
    [](const auto& info) { return info.param.name; });

TEST(NearestMonitorPointTest, ClampsIntoTheNearestNonEmptyDisplay) {
  Topology t = side_by_side();
  insert_monitor(t, display(3, kLocalMachine, 9000, 9000, 0, 0));  // size 0: never a candidate
  EXPECT_EQ(nearest_monitor_point(t, kLocalMachine, 5000, 5000), (Point{1919, 1079}));
  EXPECT_EQ(nearest_monitor_point(t, kLocalMachine, 300, 400), (Point{300, 400}));
  EXPECT_EQ(nearest_monitor_point(t, kRightMachine, 0, -50), (Point{1920, 0}));
  EXPECT_FALSE(nearest_monitor_point(t, 77, 0, 0).has_value());
}

TEST(NearestMonitorPointTest, EquallyNearDisplaysGiveTheFirstInMapOrder) {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, 0, 0, 100, 100));
  insert_monitor(t, display(2, kLocalMachine, 200, 0, 100, 100));
  const Point expected =
      t.monitors.begin()->second.id == MonitorId{1} ? Point{99, 50} : Point{200, 50};
  EXPECT_EQ(nearest_monitor_point(t, kLocalMachine, 150, 50), expected);
}

TEST(NearestMonitorPointTest, DistancesAcrossTheWholeI32RangeCompareExactly) {
  // Taken in 32 bits, the far display's difference would wrap to -100 and
  // look nearest.
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, 0, 0, 100, 100));
  insert_monitor(t, display(2, kLocalMachine, kI32Max - 99, kI32Max - 99, 100, 100));
  EXPECT_EQ(nearest_monitor_point(t, kLocalMachine, kI32Min, kI32Min), (Point{0, 0}));
  EXPECT_EQ(nearest_monitor_point(t, kLocalMachine, kI32Max, kI32Max), (Point{kI32Max, kI32Max}));
}

TEST(MachineRelativeTest, ConvertsFromTheMachinesBoundingBoxCorner) {
  Topology t = side_by_side();
  EXPECT_EQ(to_machine_relative(t, kRightMachine, 1920, 500), (Point{0, 500}));
  EXPECT_EQ(to_machine_relative(t, kLocalMachine, 1920, 500), (Point{1920, 500}));
  EXPECT_FALSE(to_machine_relative(t, 77, 1920, 500).has_value());
  // The corner counts displays of size 0 too.
  insert_monitor(t, display(3, kRightMachine, 1800, -40, 0, 0));
  EXPECT_EQ(to_machine_relative(t, kRightMachine, 1920, 500), (Point{120, 540}));
}

TEST(MachineRelativeTest, SubtractionWrapsAtTheI32Limits) {
  Topology t;
  insert_monitor(t, display(1, 4, 1, -1, 10, 10));
  EXPECT_EQ(to_machine_relative(t, 4, kI32Min, kI32Max), (Point{kI32Max, kI32Min}));
}

TEST(SetCursorRelativeTest, PlacesTheCursorOnlyForTheActiveMachine) {
  Topology t = side_by_side();
  set_cursor_relative(t, kRightMachine, 0, 500);  // not active: nothing happens
  EXPECT_EQ(t.cursor_x, 1919);
  EXPECT_EQ(t.cursor_y, 500);

  t.active_machine = kRightMachine;
  set_cursor_relative(t, kRightMachine, 0, 500);
  EXPECT_EQ(t.cursor_x, 1920);
  EXPECT_EQ(t.cursor_y, 500);

  set_cursor_relative(t, kRightMachine, 4000, -30);  // off the display: snapped onto it
  EXPECT_EQ(t.cursor_x, 3839);
  EXPECT_EQ(t.cursor_y, 0);
}

TEST(SetCursorRelativeTest, AdditionSaturatesWhenNoDisplayCanHoldThePoint) {
  Topology t;
  insert_monitor(t, display(1, 4, 10, -10, 0, 0));
  t.active_machine = 4;
  set_cursor_relative(t, 4, kI32Max, kI32Min);
  EXPECT_EQ(t.cursor_x, kI32Max);
  EXPECT_EQ(t.cursor_y, kI32Min);
}

}  // namespace
}  // namespace velkaro::core
