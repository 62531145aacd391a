#include "core/topology/topology.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "layouts.hpp"

namespace velkaro::core {
namespace {

using testing::display;

TEST(TopologyTest, EmptyTopologyFindsNothing) {
  Topology t;
  EXPECT_EQ(t.active_machine, kLocalMachine);
  EXPECT_EQ(t.cursor_x, 0);
  EXPECT_EQ(t.cursor_y, 0);
  EXPECT_TRUE(machine_monitors(t, kLocalMachine).empty());
  EXPECT_EQ(monitor_at(t, kLocalMachine, 0, 0), nullptr);
}

TEST(TopologyTest, InsertingAnExistingIdReplacesTheRecord) {
  Topology t;
  insert_monitor(t, display(7, kLocalMachine, 0, 0, 800, 600));
  insert_monitor(t, display(7, 3, 100, 0, 1024, 768));
  ASSERT_EQ(t.monitors.size(), 1u);
  EXPECT_EQ(t.monitors.at(MonitorId{7}).machine_id, 3u);
  EXPECT_EQ(t.monitors.at(MonitorId{7}).width, 1024u);
}

TEST(TopologyTest, TakeMonitorRemovesItOnceAndIgnoresUnknownIds) {
  Topology t;
  insert_monitor(t, display(7, kLocalMachine, 0, 0, 800, 600));
  EXPECT_FALSE(take_monitor(t, MonitorId{8}).has_value());
  EXPECT_EQ(t.monitors.size(), 1u);
  auto taken = take_monitor(t, MonitorId{7});
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->width, 800u);
  EXPECT_TRUE(t.monitors.empty());
  EXPECT_FALSE(take_monitor(t, MonitorId{7}).has_value());
}

TEST(TopologyTest, MachineMonitorsListsOnlyThatMachine) {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, 0, 0, 800, 600));
  insert_monitor(t, display(2, 4, 800, 0, 800, 600));
  insert_monitor(t, display(3, 4, 1600, 0, 800, 600));
  auto listed = machine_monitors(t, 4);
  ASSERT_EQ(listed.size(), 2u);
  for (const Monitor* m : listed) EXPECT_EQ(m->machine_id, 4u);
  EXPECT_TRUE(machine_monitors(t, 9).empty());
}

struct ContainmentCase {
  std::string name;
  std::int32_t x;
  std::int32_t y;
  bool inside;
  friend void PrintTo(const ContainmentCase& c, std::ostream* os) { *os << c.name; }
};

class MonitorAtTest : public ::testing::TestWithParam<ContainmentCase> {};

// A display at (-100, 50) of 200 x 100: columns -100..99, rows 50..149.
TEST_P(MonitorAtTest, CoversFromItsCornerUpToButNotIncludingCornerPlusSize) {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, -100, 50, 200, 100));
  insert_monitor(t, display(2, 6, -100, 50, 200, 100));
  const Monitor* found = monitor_at(t, kLocalMachine, GetParam().x, GetParam().y);
  EXPECT_EQ(found != nullptr, GetParam().inside);
  if (found != nullptr) {
    EXPECT_EQ(found->id, MonitorId{1});
  }
}

INSTANTIATE_TEST_SUITE_P(Borders, MonitorAtTest,
                         ::testing::Values(ContainmentCase{"TopLeftPixel", -100, 50, true},
                                           ContainmentCase{"BottomRightPixel", 99, 149, true},
                                           ContainmentCase{"ColumnXPlusWidth", 100, 60, false},
                                           ContainmentCase{"RowYPlusHeight", 0, 150, false},
                                           ContainmentCase{"ColumnBeforeX", -101, 60, false},
                                           ContainmentCase{"RowBeforeY", 0, 49, false}),
                         [](const auto& info) { return info.param.name; });

TEST(TopologyTest, DisplayOfSizeZeroContainsNoPoint) {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, 10, 10, 0, 100));
  insert_monitor(t, display(2, kLocalMachine, 10, 10, 100, 0));
  EXPECT_EQ(monitor_at(t, kLocalMachine, 10, 10), nullptr);
}

TEST(TopologyTest, DisplayReachingTheI32LimitCoversItsLastColumn) {
  Topology t;
  insert_monitor(t, display(1, kLocalMachine, 2147483647 - 99, 0, 100, 100));
  EXPECT_NE(monitor_at(t, kLocalMachine, 2147483647, 0), nullptr);
  EXPECT_EQ(monitor_at(t, kLocalMachine, -2147483647 - 1, 0), nullptr);
}

}  // namespace
}  // namespace velkaro::core
