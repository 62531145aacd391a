#include "core/topology/portal_segments.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <vector>

#include "layouts.hpp"

namespace velkaro::core {
namespace {

using testing::display;
using testing::link_to;

using testing::kInf;
using testing::kNaN;

struct StretchCase {
  std::string name;
  double offset;
  double length;
  bool present;
  std::uint32_t start;
  std::uint32_t end;
  friend void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }
};

class PortalStretchTest : public ::testing::TestWithParam<StretchCase> {};

// A 1920 x 1080 display whose top edge leads to another machine's display.
TEST_P(PortalStretchTest, ClampsAndRoundsTheFractionsToPixels) {
  const auto& c = GetParam();
  Topology t;
  Monitor source = display(1, kLocalMachine, 0, 0, 1920, 1080);
  source.edges.top = link_to(2, EdgeSide::Bottom, c.offset, c.length);
  insert_monitor(t, source);
  insert_monitor(t, display(2, 3, 0, -1080, 1920, 1080));
  auto segments = portal_segments(t, kLocalMachine);
  if (!c.present) {
    EXPECT_TRUE(segments.empty());
    return;
  }
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0], (PortalSegment{0, 0, 1920, 1080, c.start, c.end, EdgeSide::Top}));
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, PortalStretchTest,
    ::testing::Values(StretchCase{"WholeEdge", 0.0, 1.0, true, 0, 1920},
                      StretchCase{"Middle", 0.25, 0.5, true, 480, 1440},
                      StretchCase{"EndClampsToTheEdge", 0.9, 0.5, true, 1728, 1920},
                      StretchCase{"EndUsesTheRawOffset", -0.2, 0.3, true, 0, 192},
                      // 0.00026041... x 1920 = 0.5 rounds away from zero.
                      StretchCase{"HalfPixelRoundsUp", 0.5 / 1920, 1.0, true, 1, 1920},
                      StretchCase{"NaNOffset", kNaN, 0.5, false, 0, 0},
                      StretchCase{"NaNLength", 0.25, kNaN, false, 0, 0},
                      StretchCase{"InfiniteLength", 0.5, kInf, true, 960, 1920},
                      StretchCase{"NegativeLength", 0.5, -0.25, false, 0, 0},
                      StretchCase{"StretchBeforeTheEdge", -2.0, 1.0, false, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(PortalSegmentsTest, SkipsLinksWithinTheMachineAndToMissingDisplays) {
  Topology t;
  Monitor a = display(1, kLocalMachine, 0, 0, 100, 100);
  a.edges.right = link_to(2, EdgeSide::Left);   // same machine
  a.edges.left = link_to(99, EdgeSide::Right);  // missing
  a.edges.bottom = link_to(3, EdgeSide::Top);   // another machine
  insert_monitor(t, a);
  insert_monitor(t, display(2, kLocalMachine, 100, 0, 100, 100));
  insert_monitor(t, display(3, 8, 0, 100, 100, 100));
  auto segments = portal_segments(t, kLocalMachine);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].side, EdgeSide::Bottom);
  EXPECT_TRUE(portal_segments(t, 42).empty());
}

TEST(PortalSegmentsTest, ZeroSizeDisplayGivesNoSegment) {
  Topology t;
  Monitor a = display(1, kLocalMachine, 0, 0, 0, 0);
  a.edges.top = link_to(2, EdgeSide::Bottom);
  a.edges.left = link_to(2, EdgeSide::Right);
  insert_monitor(t, a);
  insert_monitor(t, display(2, 8, 0, 100, 100, 100));
  EXPECT_TRUE(portal_segments(t, kLocalMachine).empty());
}

TEST(PortalSegmentsTest, SortsByPositionThenSideThenStart) {
  Topology t;
  Monitor lower = display(1, kLocalMachine, 0, 1080, 1920, 1080);
  lower.edges.right = link_to(9, EdgeSide::Left);
  Monitor upper = display(2, kLocalMachine, 0, 0, 1920, 1080);
  upper.edges.right = link_to(9, EdgeSide::Left);
  upper.edges.top = link_to(9, EdgeSide::Bottom);
  Monitor leftmost = display(3, kLocalMachine, -1920, 500, 1920, 1080);
  leftmost.edges.left = link_to(9, EdgeSide::Right, 0.5, 0.5);
  for (auto& m : {lower, upper, leftmost}) insert_monitor(t, m);
  insert_monitor(t, display(9, 8, 5000, 0, 100, 100));

  auto segments = portal_segments(t, kLocalMachine);
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0], (PortalSegment{-1920, 500, 1920, 1080, 540, 1080, EdgeSide::Left}));
  EXPECT_EQ(segments[1], (PortalSegment{0, 0, 1920, 1080, 0, 1920, EdgeSide::Top}));
  EXPECT_EQ(segments[2], (PortalSegment{0, 0, 1920, 1080, 0, 1080, EdgeSide::Right}));
  EXPECT_EQ(segments[3], (PortalSegment{0, 1080, 1920, 1080, 0, 1080, EdgeSide::Right}));
}

TEST(PortalSegmentsTest, EqualSegmentsKeepTheOrderInWhichTheMapYieldsThem) {
  Topology t;
  for (std::uint64_t id = 1; id <= 6; ++id) {
    Monitor m = display(id, kLocalMachine, 0, 0, 800, 600);
    // The height tells the twins apart; it is not a sort key.
    m.height = static_cast<std::uint32_t>(600 + id);
    m.edges.top = link_to(100, EdgeSide::Bottom);
    insert_monitor(t, m);
  }
  insert_monitor(t, display(100, 8, 0, -600, 800, 600));
  std::vector<std::uint32_t> expected;
  for (const auto& [id, m] : t.monitors) {
    if (m.machine_id == kLocalMachine) expected.push_back(m.height);
  }
  std::vector<std::uint32_t> got;
  for (const auto& s : portal_segments(t, kLocalMachine)) got.push_back(s.height);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace velkaro::core
