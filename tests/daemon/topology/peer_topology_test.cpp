#include "daemon/topology/peer_topology.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon::topology {
namespace {

namespace rec = ipc::records;
using core::protocol::TopologySnapshotMachine;
using core::protocol::TopologySnapshotMonitor;

rec::TopologyMonitor control_monitor(std::string id, bool absent = false) {
  rec::TopologyMonitor m;
  m.id = std::move(id);
  m.name = "n";
  m.x = 5;
  m.absent = absent;
  return m;
}

TEST(MissingMonitorsTest, KeepsOnlyWhatThePeerNoLongerReportsMarkedAbsent) {
  rec::ConnectedPeer peer;
  peer.monitors.push_back(rec::MonitorInfo{"b", "", 0, 0, 0, 0, 1.0});
  auto out = mark_missing_monitors_absent(
      {control_monitor("a"), control_monitor("b", true), control_monitor("B")}, peer);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "a");
  EXPECT_EQ(out[1].id, "B");  // case matters
  EXPECT_TRUE(out[0].absent && out[1].absent);
  EXPECT_EQ(out[0].x, 5);
  EXPECT_TRUE(mark_missing_monitors_absent({}, peer).empty());
}

TEST(SnapshotMachinesTest, AbsentLeftOutBecomesFalseAndInputEnabledStaysLeftOut) {
  TopologySnapshotMachine m{"peer-1", "one", false, "online", std::nullopt, {}};
  m.monitors.push_back(TopologySnapshotMonitor{"m", "M", "peer-1", 1, 2, 3, 4, 1.0, true, {}});
  m.monitors.push_back(TopologySnapshotMonitor{"n", "N", "peer-1", 1, 2, 3, 4, 1.0, false, true});
  auto out = topology_machines_from_snapshot({m});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].input_enabled.has_value());
  EXPECT_FALSE(out[0].monitors[0].absent);
  EXPECT_TRUE(out[0].monitors[1].absent);
  EXPECT_FALSE(out[0].monitors[0].platform_id.has_value());
}

}  // namespace
}  // namespace velkaro::daemon::topology
