#include "daemon/topology/topology_operations.hpp"

#include <gtest/gtest.h>

#include "core/topology/topology_ids.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/topology/layout_state.hpp"
#include "runtime/atomic_file.hpp"
#include "state_fixture.hpp"

namespace velkaro::daemon::topology {
namespace {

using namespace velkaro::daemon::testing;
namespace rec = ipc::records;

const core::Edge& edge(const DaemonState& state, const std::string& id, core::EdgeSide side) {
  return state.topology.monitors.at(core::MonitorId{core::text_id_hash(id)}).edges.on(side);
}

class TopologyOperationsTest : public ::testing::Test {
 protected:
  TopologyOperationsTest() {
    rec::TopologyData data;
    data.machines = {
        {"local",
         "desk",
         true,
         "connected",
         true,
         {screen("a", "local", 0), screen("b", "local", 1920), screen("c", "local", -1920)}},
        {"peer-9",
         "gone machine",
         false,
         "disconnected",
         std::nullopt,
         {screen("z", "peer-9", 5000)}}};
    data.connections = {{"a", "right", "c", "left"}, {"a", "left", "z", "right"}};
    apply_topology_data(state_, data);
  }
  velkaro::testing::ConfigHome home_;
  DaemonState state_ = new_state();
};

TEST_F(TopologyOperationsTest, ANewLinkReplacesTheOldOneInTheWorkingTopologyToo) {
  ASSERT_TRUE(std::holds_alternative<core::Portal>(edge(state_, "c", core::EdgeSide::Left)));
  auto result = topology_add_connection(state_, "a", "right", "b", "left");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->connections.back(), (rec::TopologyConnection{"a", "right", "b", "left"}));
  EXPECT_EQ(edge(state_, "c", core::EdgeSide::Left), core::Edge{core::Boundary{}});
  EXPECT_EQ(edge(state_, "b", core::EdgeSide::Left),
            core::Edge{(core::Portal{core::MonitorId{core::text_id_hash("a")},
                                     core::EdgeSide::Right, 0.0, 1.0})});
  EXPECT_EQ(*state_.ui_topology, *result);
}

TEST_F(TopologyOperationsTest, ARefusedRequestChangesNothing) {
  const auto before = *state_.ui_topology;
  auto result = topology_move_machine(state_, "peer-2", 5, 5);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Machine not found");
  EXPECT_EQ(*state_.ui_topology, before);
}

TEST_F(TopologyOperationsTest, ForgettingAMachineAlsoForgetsItsKeyAndSavesTheSettings) {
  state_.settings.trusted_clients["peer-9"] = "aa:bb";
  state_.settings.trusted_clients["peer-3"] = "cc:dd";
  auto result = topology_forget_machine(state_, "peer-9");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->machines.size(), 1u);
  EXPECT_EQ(result->connections.size(), 1u);
  EXPECT_FALSE(state_.settings.trusted_clients.contains("peer-9"));

  settings::flush_settings_saves();
  const auto saved = settings::load_daemon_settings_from(home_.velkaro() / "daemon.json");
  EXPECT_FALSE(saved.trusted_clients.contains("peer-9"));
  EXPECT_TRUE(saved.trusted_clients.contains("peer-3"));
}

TEST_F(TopologyOperationsTest, ForgettingAConnectedMachineIsRefusedAndKeepsItsKey) {
  rec::ConnectedPeer peer;
  peer.id = "peer-9";
  state_.connected_peers = {peer};
  state_.settings.trusted_clients["peer-9"] = "aa:bb";
  auto result = topology_forget_machine(state_, "peer-9");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Disconnect the machine before forgetting it");
  EXPECT_TRUE(state_.settings.trusted_clients.contains("peer-9"));
  EXPECT_FALSE(std::filesystem::exists(home_.velkaro() / "daemon.json"));
}

TEST_F(TopologyOperationsTest, RemovingAConnectionThatDoesNotExistGivesTheSameLayout) {
  const auto before = export_topology(state_);
  EXPECT_EQ(topology_remove_connection(state_, "b", "top"), before);
}

}  // namespace
}  // namespace velkaro::daemon::topology
