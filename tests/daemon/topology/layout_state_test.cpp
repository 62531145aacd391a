#include "daemon/topology/layout_state.hpp"

#include <gtest/gtest.h>

#include "core/topology/topology_ids.hpp"
#include "state_fixture.hpp"

namespace velkaro::daemon::topology {
namespace {

using namespace velkaro::daemon::testing;
namespace rec = ipc::records;

// This machine's "a" and a connected peer's "p", a's right edge linked to p.
rec::TopologyData linked_layout() {
  rec::TopologyData data;
  data.machines = {{"local", "desk", true, "connected", true, {screen("a", "local", 0)}},
                   {"peer-1", "one", false, "connected", true, {screen("p", "peer-1", 1920)}}};
  data.connections = {{"a", "right", "p", "left"}};
  return data;
}

class LayoutStateTest : public ::testing::Test {
 protected:
  LayoutStateTest() {
    rec::ConnectedPeer peer;
    peer.id = "peer-1";
    peer.name = "one";
    peer.monitors = {{"p", "screen p", 0, 0, 1920, 1080, 1.0}};
    state_.connected_peers = {peer};
  }
  velkaro::testing::ConfigHome home_;
  DaemonState state_ = new_state();
};

TEST_F(LayoutStateTest, ApplyingWakesTheCaptureOnlyWhenTheLinkedEdgesChange) {
  auto watcher = state_.portal_segments.subscribe();
  state_.reference_point = ReferencePoint{-1920, 0, 0, 0};
  apply_topology_data(state_, linked_layout());
  ASSERT_TRUE(watcher.has_changed());
  const auto segments = watcher.borrow_and_update();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].x, -1920);
  EXPECT_EQ(segments[0].side, core::EdgeSide::Right);

  apply_topology_data(state_, linked_layout());
  EXPECT_FALSE(watcher.has_changed());

  auto unlinked = linked_layout();
  unlinked.connections.clear();
  apply_topology_data(state_, unlinked);
  EXPECT_TRUE(watcher.has_changed());
  EXPECT_TRUE(watcher.borrow_and_update().empty());
}

TEST_F(LayoutStateTest, ApplyingKeepsTheDataForTheExport) {
  apply_topology_data(state_, linked_layout());
  ASSERT_TRUE(state_.ui_topology.has_value());
  EXPECT_EQ(*state_.ui_topology, linked_layout());
  // Applying the state's own copy again is safe.
  apply_topology_data(state_, *state_.ui_topology);
  EXPECT_EQ(state_.topology.monitors.size(), 2u);
}

TEST_F(LayoutStateTest, TheServerAnnouncesTheWholeLayout) {
  apply_topology_data(state_, linked_layout());
  const auto message = topology_announcement(state_, linked_layout());
  const auto* update = std::get_if<core::protocol::TopologyUpdateMessage>(&message);
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(update->topology.machines.size(), 2u);
  EXPECT_EQ(update->topology.connections.size(), 1u);
}

TEST_F(LayoutStateTest, AClientAnnouncesOnlyItsOwnDisplaysUnderItsMachineId) {
  apply_topology_data(state_, linked_layout());
  state_.connected_server = rec::DiscoveredServer{"server-x", "x", "10.0.0.1", 24900};
  state_.settings.machine_id = 0;  // counts as unset
  auto message = topology_announcement(state_, linked_layout());
  auto* update = std::get_if<core::protocol::MonitorUpdateMessage>(&message);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->machine_id, core::text_id_hash("desk"));
  ASSERT_EQ(update->monitors.size(), 1u);
  EXPECT_EQ(update->monitors[0].id, core::MonitorId{core::text_id_hash("a")});

  state_.settings.machine_id = 77;
  message = topology_announcement(state_, linked_layout());
  EXPECT_EQ(std::get<core::protocol::MonitorUpdateMessage>(message).machine_id, 77u);
}

}  // namespace
}  // namespace velkaro::daemon::topology
