#include "core/topology/topology_conversion.hpp"

#include <gtest/gtest.h>

#include "layout_data.hpp"

namespace velkaro::core {
namespace {

using namespace velkaro::core::testing;

const Edge& edge_of(const Topology& t, const std::string& display, EdgeSide side) {
  return t.monitors.at(key(display)).edges.on(side);
}

Edge portal_to(const std::string& display, EdgeSide side) {
  return Portal{key(display), side, 0.0, 1.0};
}

class ApplyLayoutTest : public ::testing::Test {
 protected:
  void apply(const rec::TopologyData& data) { apply_layout(topology_, data, known_, peers_); }

  Topology topology_;
  KnownMachineIds known_;
  std::unordered_set<std::string> peers_;
};

TEST_F(ApplyLayoutTest, LeavesOutMachinesThatAreNotConnectedWithTheirLinks) {
  rec::TopologyData data;
  data.machines = {machine("local", true, {screen("a", 0, 0)}),
                   machine("peer-1", false, {screen("far", 1920, 0)})};
  data.connections = {link("a", "right", "far", "left")};
  apply(data);
  ASSERT_EQ(topology_.monitors.size(), 1u);
  EXPECT_EQ(edge_of(topology_, "a", EdgeSide::Right), Edge{Boundary{}});

  // Once connected (and known by its number) it takes part, both ends linked.
  peers_.insert("peer-1");
  known_["peer-1"] = 9;
  apply(data);
  ASSERT_EQ(topology_.monitors.size(), 2u);
  EXPECT_EQ(topology_.monitors.at(key("far")).machine_id, 9u);
  EXPECT_EQ(edge_of(topology_, "a", EdgeSide::Right), portal_to("far", EdgeSide::Left));
  EXPECT_EQ(edge_of(topology_, "far", EdgeSide::Left), portal_to("a", EdgeSide::Right));
}

TEST_F(ApplyLayoutTest, ALinkToAnAbsentDisplayFollowsTheNearestPresentOneUnlessItsEdgeIsTaken) {
  peers_.insert("peer-1");
  rec::TopologyData data;
  data.machines = {
      machine("local", true,
              {screen("near", 0, 0), screen("far", -5000, 0), absent_screen("gone", 100, 0)}),
      machine("peer-1", false, {screen("p", 4000, 0)})};
  data.connections = {link("p", "left", "gone", "right")};
  apply(data);
  EXPECT_EQ(edge_of(topology_, "p", EdgeSide::Left), portal_to("near", EdgeSide::Right));
  EXPECT_EQ(edge_of(topology_, "near", EdgeSide::Right), portal_to("p", EdgeSide::Left));

  // A direct link on the nearest display's edge wins, whatever the order.
  data.machines[1].monitors.push_back(screen("q", 4000, 2000));
  data.machines[1].monitors.back().machine_id = "peer-1";
  data.connections.push_back(link("q", "left", "near", "right"));
  apply(data);
  EXPECT_EQ(edge_of(topology_, "near", EdgeSide::Right), portal_to("q", EdgeSide::Left));
  EXPECT_EQ(edge_of(topology_, "p", EdgeSide::Left), Edge{Boundary{}});
}

TEST_F(ApplyLayoutTest, ALinkToAnAbsentDisplayOfAMachineWithNoPresentOneIsDropped) {
  peers_.insert("peer-1");
  rec::TopologyData data;
  data.machines = {machine("local", true, {screen("a", 0, 0)}),
                   machine("peer-1", false, {absent_screen("gone", 1920, 0)})};
  data.connections = {link("a", "right", "gone", "left")};
  apply(data);
  EXPECT_EQ(edge_of(topology_, "a", EdgeSide::Right), Edge{Boundary{}});
}

TEST_F(ApplyLayoutTest, TheLaterOfTwoLinksOnOneEdgeOwnsItAndTheFirstTargetStillPointsBack) {
  rec::TopologyData data;
  data.machines = {
      machine("local", true, {screen("a", 0, 0), screen("b", 1920, 0), screen("c", 1920, 1080)})};
  data.connections = {link("a", "right", "b", "left"), link("a", "right", "c", "Left")};
  apply(data);
  EXPECT_EQ(edge_of(topology_, "a", EdgeSide::Right), portal_to("c", EdgeSide::Top));
  EXPECT_EQ(edge_of(topology_, "b", EdgeSide::Left), portal_to("a", EdgeSide::Right));
  EXPECT_EQ(edge_of(topology_, "c", EdgeSide::Top), portal_to("a", EdgeSide::Right));
}

TEST_F(ApplyLayoutTest, TheActiveMachineWithoutDisplaysGivesWayAndTheCursorMovesOntoADisplay) {
  topology_.active_machine = 9;
  topology_.cursor_x = 50000;
  topology_.cursor_y = 50000;
  rec::TopologyData data;
  data.machines = {machine("local", true, {screen("a", 100, 200, 1001, 601)})};
  apply(data);
  EXPECT_EQ(topology_.active_machine, kLocalMachine);
  EXPECT_EQ(topology_.cursor_x, 600);
  EXPECT_EQ(topology_.cursor_y, 500);

  // A cursor already on a display of the active machine stays.
  topology_.cursor_x = 101;
  topology_.cursor_y = 201;
  apply(data);
  EXPECT_EQ(topology_.cursor_x, 101);
  EXPECT_EQ(topology_.cursor_y, 201);
}

TEST(CapturePortalSegmentsTest, ShiftsLayoutCoordinatesOntoTheDesktopOrigin) {
  Topology t;
  KnownMachineIds known;
  rec::TopologyData data;
  data.machines = {machine("local", true, {screen("a", 100, 50), screen("b", 2020, 50)}),
                   machine("peer-1", false, {screen("p", 3940, 50)})};
  data.connections = {link("b", "right", "p", "left")};
  apply_layout(t, data, known, {"peer-1"});

  const auto plain = capture_portal_segments(t, std::nullopt);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].x, 2020);
  EXPECT_EQ(plain[0].y, 50);

  const auto shifted = capture_portal_segments(t, LocalDesktopOrigin{-1920, 0, 0, 0});
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_EQ(shifted[0].x, 2020 - 2020);
  EXPECT_EQ(shifted[0].y, 0);
  EXPECT_EQ(shifted[0].side, EdgeSide::Right);
  EXPECT_EQ(shifted[0].end, 1080u);
}

TEST(TopologySnapshotFromDataTest, CarriesAbsentOnlyWhenSetAndDropsThePlatformId) {
  rec::TopologyData data;
  auto present = screen("a", 1, 2);
  present.platform_id = "\\\\.\\DISPLAY1";
  present.is_primary = true;
  data.machines = {machine("local", true, {present, absent_screen("b", 3, 4)})};
  data.machines[0].input_enabled = std::nullopt;
  data.connections = {link("a", "right", "b", "sideways")};

  const auto snapshot = topology_snapshot_from_data(data);
  ASSERT_EQ(snapshot.machines.size(), 1u);
  const auto& m = snapshot.machines[0];
  EXPECT_EQ(m.id, "local");
  EXPECT_TRUE(m.is_local);
  EXPECT_EQ(m.input_enabled, std::nullopt);
  ASSERT_EQ(m.monitors.size(), 2u);
  EXPECT_EQ(m.monitors[0].absent, std::nullopt);
  EXPECT_TRUE(m.monitors[0].is_primary);
  EXPECT_EQ(m.monitors[0].machine_id, "local");
  EXPECT_EQ(m.monitors[1].absent, std::optional<bool>(true));
  ASSERT_EQ(snapshot.connections.size(), 1u);
  EXPECT_EQ(snapshot.connections[0].to_edge, "sideways");
}

TEST(LocalMonitorUpdateTest, ListsOnlyThisMachinesDisplays) {
  Topology t;
  rec::TopologyData data;
  data.machines = {machine("local", true, {screen("a", 0, 0)}),
                   machine("peer-1", false, {screen("p", 1920, 0)})};
  apply_layout(t, data, {}, {"peer-1"});
  const auto update = local_monitor_update(t, 1234);
  EXPECT_EQ(update.machine_id, 1234u);
  ASSERT_EQ(update.monitors.size(), 1u);
  EXPECT_EQ(update.monitors[0].id, key("a"));
  EXPECT_EQ(update.monitors[0].width, 1920u);
}

}  // namespace
}  // namespace velkaro::core
