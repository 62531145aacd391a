#include "core/topology/topology_export.hpp"

#include <gtest/gtest.h>

#include "core/topology/topology_ids.hpp"
#include "layout_data.hpp"
#include "layouts.hpp"

namespace velkaro::core {
namespace {

using namespace velkaro::core::testing;

// The export's inputs, each settable by a test.
struct ExportFixture : ::testing::Test {
  rec::TopologyData run() const {
    return export_layout(ExportSource{applied, topology, "desk", true, peers, client_role});
  }

  std::optional<rec::TopologyData> applied;
  Topology topology;
  std::vector<rec::ConnectedPeer> peers;
  bool client_role = false;
};

TEST_F(ExportFixture, BeforeAnyApplyBuildsTheLayoutFromTheWorkingTopology) {
  topology = side_by_side();  // display 1 on this machine, display 2 on machine 5
  const auto data = run();

  const auto* local = find_machine(data, "machine-0");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->name, "desk");
  EXPECT_TRUE(local->is_local);
  EXPECT_EQ(local->input_enabled, std::optional<bool>(true));
  ASSERT_EQ(local->monitors.size(), 1u);
  EXPECT_EQ(local->monitors[0].id, "mon-1");
  EXPECT_EQ(local->monitors[0].machine_id, "machine-0");

  const auto* remote = find_machine(data, "machine-5");
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->name, "Remote-5");
  EXPECT_FALSE(remote->is_local);
  EXPECT_EQ(remote->status, "disconnected");
  EXPECT_EQ(remote->input_enabled, std::nullopt);

  ASSERT_EQ(data.connections.size(), 1u);
  EXPECT_EQ(data.connections[0], link("mon-1", "right", "mon-2", "left"));
}

TEST_F(ExportFixture, TheStatusOfAMachineThatIsNotConnectedStaysInTheClientRole) {
  topology = side_by_side();
  client_role = true;
  EXPECT_EQ(find_machine(run(), "machine-5")->status, "connected");
}

TEST_F(ExportFixture, ANewPeerIsPlacedAHundredPixelsRightOfEverythingTopAligned) {
  applied = rec::TopologyData{};
  applied->machines = {machine("local", true, {screen("a", 0, 0, 2560, 1440)})};
  peers = {peer("peer-1", {reported("p1", -1920, 300), reported("p2", 0, 400)})};
  const auto data = run();
  const auto* added = find_machine(data, "peer-1");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->status, "connected");
  ASSERT_EQ(added->monitors.size(), 2u);
  EXPECT_EQ(added->monitors[0].x, 2660);
  EXPECT_EQ(added->monitors[0].y, 0);
  EXPECT_EQ(added->monitors[1].x, 4580);
  EXPECT_EQ(added->monitors[1].y, 100);
  EXPECT_EQ(added->monitors[1].machine_id, "peer-1");
  EXPECT_FALSE(added->monitors[1].is_primary);
  EXPECT_EQ(added->monitors[1].platform_id, std::nullopt);
}

TEST_F(ExportFixture, TwoNewPeersAreBothPlacedFromTheSameEdge) {
  applied = rec::TopologyData{};
  applied->machines = {machine("local", true, {screen("a", 0, 0)})};
  peers = {peer("peer-1", {reported("p", 0, 0)}), peer("peer-2", {reported("q", 500, 0)})};
  const auto data = run();
  EXPECT_EQ(find_screen(data, "p")->x, 2020);
  EXPECT_EQ(find_screen(data, "q")->x, 2020);
}

TEST_F(ExportFixture, AKnownPeerKeepsThePlaceOfItsFirstKnownDisplayAndTheRestFollow) {
  applied = rec::TopologyData{};
  applied->machines = {
      machine("local", true, {screen("a", 0, 0)}),
      machine("peer-1", false, {screen("p1", 5000, 700), screen("p2", 6920, 700)})};
  // The peer moved p2 to the left of p1 in its own coordinates.
  peers = {peer("peer-1", {reported("p2", -1920, 0), reported("p1", 0, 0)})};
  const auto data = run();
  const auto* m = find_machine(data, "peer-1");
  ASSERT_EQ(m->monitors.size(), 2u);
  EXPECT_EQ(m->monitors[0].id, "p2");
  EXPECT_EQ(m->monitors[0].x, 6920);
  EXPECT_EQ(m->monitors[0].y, 700);
  EXPECT_EQ(m->monitors[1].id, "p1");
  EXPECT_EQ(m->monitors[1].x, 8840);
  EXPECT_EQ(m->name, "peer peer-1");
}

TEST_F(ExportFixture, AKnownPeerWithOnlyNewDisplaysGetsThemRightOfTheOldOnesWhichTurnAbsent) {
  applied = rec::TopologyData{};
  applied->machines = {machine("local", true, {screen("a", 0, 0)}),
                       machine("peer-1", false, {screen("old", 3000, 200, 1000, 500)})};
  applied->connections = {link("a", "right", "old", "left")};
  peers = {peer("peer-1", {reported("new", 10, 20)})};
  const auto data = run();
  const auto* m = find_machine(data, "peer-1");
  ASSERT_EQ(m->monitors.size(), 2u);
  EXPECT_EQ(m->monitors[0].id, "new");
  EXPECT_EQ(m->monitors[0].x, 4000);
  EXPECT_EQ(m->monitors[0].y, 200);
  EXPECT_FALSE(m->monitors[0].absent);
  EXPECT_EQ(m->monitors[1].id, "old");
  EXPECT_TRUE(m->monitors[1].absent);
  EXPECT_EQ(data.connections.size(), 1u);  // the absent display keeps its link
}

TEST_F(ExportFixture, AKnownPeerReportingNoDisplayKeepsThemAllAbsent) {
  applied = rec::TopologyData{};
  applied->machines = {machine("peer-1", false, {screen("x", 0, 0), screen("y", 1920, 0)})};
  peers = {peer("peer-1")};
  const auto data = run();
  const auto* m = find_machine(data, "peer-1");
  ASSERT_EQ(m->monitors.size(), 2u);
  EXPECT_TRUE(m->monitors[0].absent);
  EXPECT_TRUE(m->monitors[1].absent);
  EXPECT_EQ(m->monitors[1].x, 1920);
}

TEST_F(ExportFixture, ConnectionsToVanishedDisplaysGoExceptInTheClientRole) {
  applied = rec::TopologyData{};
  applied->machines = {machine("local", true, {screen("a", 0, 0)})};
  applied->connections = {link("a", "right", "nowhere", "left")};
  EXPECT_TRUE(run().connections.empty());
  client_role = true;
  EXPECT_EQ(run().connections.size(), 1u);
}

TEST_F(ExportFixture, InTheClientRoleKnownDisplaysOnlyTakeTheServersNamesAndSizes) {
  client_role = true;
  applied = rec::TopologyData{};
  auto known = screen("s", 100, 100);
  known.platform_id = "path";
  applied->machines = {machine("server", false, {known, screen("other", 0, 0)})};
  peers = {peer("server", {reported("s", 9, 9, 800, 600), reported("extra", 0, 0)})};
  const auto data = run();
  const auto* m = find_machine(data, "server");
  ASSERT_EQ(m->monitors.size(), 2u);
  EXPECT_EQ(m->monitors[0].x, 100);
  EXPECT_EQ(m->monitors[0].width, 800u);
  EXPECT_EQ(m->monitors[0].name, "reported s");
  EXPECT_EQ(m->monitors[0].platform_id, std::optional<std::string>("path"));
  EXPECT_FALSE(m->monitors[1].absent);
}

}  // namespace
}  // namespace velkaro::core
