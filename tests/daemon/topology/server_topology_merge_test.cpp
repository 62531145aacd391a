#include "daemon/topology/server_topology_merge.hpp"

#include <string>

#include <gtest/gtest.h>

#include "runtime/fnv1a.hpp"

namespace velkaro::daemon::topology {
namespace {

namespace rec = ipc::records;

const std::string kPeer = "peer-10-0-0-1-24900";

rec::TopologyMonitor monitor(std::string id, std::string machine,
                             std::optional<std::string> platform = {}) {
  rec::TopologyMonitor m;
  m.id = std::move(id);
  m.machine_id = std::move(machine);
  m.name = "screen";
  m.x = 1920;
  m.width = 1920;
  m.height = 1080;
  m.scale = 1.0;
  m.platform_id = std::move(platform);
  return m;
}

rec::TopologyMachine machine(std::string id, std::string name, bool local, std::string status,
                             std::vector<rec::TopologyMonitor> monitors) {
  return rec::TopologyMachine{std::move(id),     std::move(name), local,
                              std::move(status), std::nullopt,    std::move(monitors)};
}

std::string announced(const std::string& local_id) {
  return std::to_string(runtime::nonzero_fnv1a_64(local_id));
}

const std::vector<rec::TopologyMonitor> kOwn{monitor("local-mon-0", "local", "\\\\.\\DISPLAY1"),
                                             monitor("local-mon-1", "local", "\\\\.\\DISPLAY2")};

// The server "desk" with its two displays, this client "alpha" as
// machine-42 with one display, and a third machine that is left alone.
rec::TopologyData server_view(const std::string& client_monitor_id) {
  rec::TopologyData t;
  t.machines.push_back(machine("local", "desk", true, "online",
                               {monitor("local-mon-0", "local"), monitor("local-mon-1", "local")}));
  t.machines.push_back(machine("machine-42", "alpha", false, "disconnected",
                               {monitor(client_monitor_id, "machine-42", "server-side")}));
  t.machines.push_back(
      machine("machine-7", "other", false, "offline", {monitor("machine-7-mon-3", "machine-7")}));
  t.connections.push_back({"local-mon-1", "right", client_monitor_id, "left"});
  t.connections.push_back({client_monitor_id, "left", "local-mon-1", "right"});
  t.connections.push_back({"machine-7-mon-3", "top", "local-mon-0", "bottom"});
  return t;
}

TEST(ServerTopologyMergeTest, RewritesTheServersViewIntoThisMachines) {
  const std::string server_side = "machine-42-mon-" + announced("local-mon-0");
  auto t = server_view(server_side);
  merge_server_topology(t, kPeer, "alpha", "desk", false, kOwn);

  const auto& server = t.machines[0];
  EXPECT_EQ(server.id, kPeer);
  EXPECT_FALSE(server.is_local);
  EXPECT_EQ(server.status, "connected");
  EXPECT_EQ(server.input_enabled, true);
  for (const auto& m : server.monitors) EXPECT_EQ(m.machine_id, kPeer);
  // The server's own monitors keep the ids it gave them.
  EXPECT_EQ(server.monitors[0].id, "local-mon-0");

  const auto& self = t.machines[1];
  EXPECT_EQ(self.id, "local");
  EXPECT_TRUE(self.is_local);
  EXPECT_EQ(self.status, "connected");
  EXPECT_EQ(self.input_enabled, false);
  ASSERT_EQ(self.monitors.size(), 1u);
  EXPECT_EQ(self.monitors[0].id, "local-mon-0");
  EXPECT_EQ(self.monitors[0].machine_id, "local");
  EXPECT_EQ(self.monitors[0].platform_id, "\\\\.\\DISPLAY1");
  EXPECT_EQ(self.monitors[0].x, 1920);  // the position stays the server's

  EXPECT_EQ(t.machines[2], machine("machine-7", "other", false, "offline",
                                   {monitor("machine-7-mon-3", "machine-7")}));
  EXPECT_EQ(t.connections[0].to_monitor, "local-mon-0");
  EXPECT_EQ(t.connections[1].from_monitor, "local-mon-0");
  // The server's "local-mon-1" is not this machine's monitor of that name.
  EXPECT_EQ(t.connections[0].from_monitor, "local-mon-1");
  EXPECT_EQ(t.connections[2].from_monitor, "machine-7-mon-3");
}

TEST(ServerTopologyMergeTest, KeepsTheServersMonitorIdUnlessTheNumberNamesAnOwnMonitor) {
  const std::string max = "18446744073709551615";
  struct Case {
    std::string id;
    std::string expected;
  };
  const Case cases[] = {
      {"machine-42-mon-" + announced("local-mon-1"), "local-mon-1"},
      {"a-mon-b-mon-" + announced("local-mon-1"), "local-mon-1"},  // the last "-mon-" counts
      {"machine-42-mon-+" + announced("local-mon-0"), "local-mon-0"},
      {"machine-42-mon-12345", "machine-42-mon-12345"},  // no own monitor has it
      {"machine-42-mon--1", "machine-42-mon--1"},
      {"machine-42-mon-+", "machine-42-mon-+"},
      {"machine-42-mon- 5", "machine-42-mon- 5"},
      {"machine-42-mon-" + max + "0", "machine-42-mon-" + max + "0"},  // past 64 bits
      {"machine-42-mon-18446744073709551616", "machine-42-mon-18446744073709551616"},
      {"machine-42-mon-", "machine-42-mon-"},
      {"machine-42", "machine-42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto t = server_view(c.id);
    merge_server_topology(t, kPeer, "alpha", "desk", true, kOwn);
    const auto& m = t.machines[1].monitors[0];
    EXPECT_EQ(m.id, c.expected);
    EXPECT_EQ(t.connections[0].to_monitor, c.expected);
    EXPECT_EQ(m.platform_id, c.expected == c.id
                                 ? std::optional<std::string>("server-side")
                                 : kOwn[c.expected == "local-mon-0" ? 0 : 1].platform_id);
  }
}

TEST(ServerTopologyMergeTest, MatchesMachinesByNameAndLeavesUnmatchedLayoutsAlone) {
  // This machine named like the server counts as the server's: nothing is
  // left local, which the session makes up for by appending its own entry.
  auto same_name = server_view("machine-42-mon-1");
  merge_server_topology(same_name, kPeer, "desk", "desk", true, kOwn);
  for (const auto& m : same_name.machines) {
    if (m.name == "desk") {
      EXPECT_FALSE(m.is_local);
    }
  }
  EXPECT_EQ(same_name.machines[0].id, kPeer);

  // Neither machine named: no machine id changes.
  rec::TopologyData strangers;
  strangers.machines.push_back(machine("m1", "one", false, "offline", {monitor("m1-mon-1", "m1")}));
  strangers.machines.push_back(machine("m2", "two", false, "online", {monitor("m2-mon-1", "m2")}));
  const auto before = strangers;
  merge_server_topology(strangers, kPeer, "alpha", "desk", true, kOwn);
  EXPECT_EQ(strangers, before);
}

}  // namespace
}  // namespace velkaro::daemon::topology
