#include "daemon/peer_routines.hpp"

#include <gtest/gtest.h>

#include "runtime/atomic_file.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon {
namespace {

namespace rec = ipc::records;
using core::protocol::TopologySnapshotMonitor;

rec::TopologyMonitor monitor(std::string id, bool absent = false) {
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
  auto out = mark_missing_monitors_absent({monitor("a"), monitor("b", true), monitor("B")}, peer);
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

TEST(HandshakePeerTest, ASecondWelcomeReplacesTheFirst) {
  ServerConnection c;
  record_handshake_peer(c, WelcomeMessage{7, "a"});
  auto back = record_handshake_peer(c, WelcomeMessage{9, ""});
  EXPECT_EQ(c.peer_machine_id, 9u);
  EXPECT_EQ(c.peer_name, "");
  EXPECT_EQ(back.machine_id, 9u);
}

TEST(CopiedFilesTest, ReadsFilesGivesFoldersNoContentAndFailsOnTheFirstUnreadable) {
  velkaro::testing::TempDir dir;
  ASSERT_TRUE(runtime::write_file_atomically(dir.path() / "a.txt", "abc"));
  ASSERT_TRUE(runtime::write_file_atomically(dir.path() / "empty", ""));
  auto ok = read_copied_files({{"x/a.txt", dir.path() / "a.txt", 99},
                               {"x", dir.path(), std::nullopt},
                               {"x/empty", dir.path() / "empty", 0}});
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(*ok,
            (std::vector<ClipboardFile>{
                {"x/a.txt", 99, "abc"}, {"x", std::nullopt, std::nullopt}, {"x/empty", 0, ""}}));

  const auto missing = dir.path() / "missing";
  auto bad =
      read_copied_files({{"a", dir.path() / "a.txt", 3}, {"m", missing, 1}, {"d", dir.path(), 1}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), missing.string() + " cannot be read");
  ASSERT_EQ(bad.error().causes().size(), 1u);

  auto folder_as_file = read_copied_files({{"d", dir.path(), 1}});
  EXPECT_FALSE(folder_as_file.has_value());
}

}  // namespace
}  // namespace velkaro::daemon
