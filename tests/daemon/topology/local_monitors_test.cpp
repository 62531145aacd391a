#include "daemon/topology/local_monitors.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/topology/topology_ids.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/topology_operations.hpp"
#include "state_fixture.hpp"

namespace velkaro::daemon::topology {
namespace {

using namespace velkaro::daemon::testing;
namespace rec = ipc::records;

class LocalMonitorsTest : public ::testing::Test {
 protected:
  velkaro::testing::ConfigHome home_;
  DaemonState state_ = new_state();
};

TEST_F(LocalMonitorsTest, AFirstRefreshPutsBothDisplaysIntoTheLayoutAndTheWorkingTopology) {
  auto refreshed = refresh_local_monitors(state_, scripted(two_displays()));
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text();
  ASSERT_EQ(refreshed->machines.size(), 1u);
  const auto& local = refreshed->machines[0];
  EXPECT_EQ(local.id, "local");
  ASSERT_EQ(local.monitors.size(), 2u);
  EXPECT_EQ(local.monitors[0].id, "local-mon-0");
  EXPECT_EQ(local.monitors[0].name, "DISPLAY1 (Primary)");
  EXPECT_EQ(local.monitors[1].id, "local-mon-1");

  EXPECT_EQ(state_.local_displays, two_displays());
  ASSERT_TRUE(state_.reference_point.has_value());
  EXPECT_EQ(state_.reference_point->home_x, 960);
  EXPECT_EQ(state_.topology.monitors.size(), 2u);
  EXPECT_TRUE(
      state_.topology.monitors.contains(core::MonitorId{core::text_id_hash("local-mon-1")}));
  EXPECT_EQ(export_topology(state_), *refreshed);
}

TEST_F(LocalMonitorsTest, AFailedListingReturnsThePlatformTextAndChangesNothing) {
  ASSERT_TRUE(refresh_local_monitors(state_, scripted(two_displays())));
  const auto before = export_topology(state_);
  auto refreshed = refresh_local_monitors(
      state_, scripted(fail(core::platform::platform_error("Windows lists no display"))));
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error().text(), "Platform error: Windows lists no display");
  EXPECT_EQ(export_topology(state_), before);
  EXPECT_EQ(state_.local_displays, two_displays());
}

TEST_F(LocalMonitorsTest, AnUnpluggedLinkedDisplayKeepsItsLinkAndItsIdComesBack) {
  ASSERT_TRUE(refresh_local_monitors(state_, scripted(two_displays())));
  rec::TopologyData data = export_topology(state_);
  data.connections = {{"local-mon-1", "right", "local-mon-0", "left"}};
  apply_topology_data(state_, data);

  auto unplugged = merge_local_monitors(state_, {display(kDisplay1, 0, 0, true)});
  ASSERT_EQ(unplugged.machines[0].monitors.size(), 2u);
  EXPECT_TRUE(unplugged.machines[0].monitors[1].absent);
  EXPECT_EQ(unplugged.connections.size(), 1u);
  // The link now leads from the one present display to itself.
  const auto& only =
      state_.topology.monitors.at(core::MonitorId{core::text_id_hash("local-mon-0")});
  EXPECT_TRUE(std::holds_alternative<core::Portal>(only.edges.right));

  auto replugged = merge_local_monitors(state_, two_displays());
  EXPECT_EQ(replugged.machines[0].monitors[1].id, "local-mon-1");
  EXPECT_FALSE(replugged.machines[0].monitors[1].absent);
  EXPECT_EQ(replugged.connections.size(), 1u);
}

TEST_F(LocalMonitorsTest, MovingThePrimaryDisplayInTheLayoutShiftsEveryLocalDisplay) {
  ASSERT_TRUE(refresh_local_monitors(state_, scripted(two_displays())));
  ASSERT_TRUE(topology_update_monitor_position(state_, "local-mon-0", -3000, 500));
  const auto merged = merge_local_monitors(state_, two_displays());
  const auto& monitors = merged.machines[0].monitors;
  EXPECT_EQ(monitors[0].x, -3000);
  EXPECT_EQ(monitors[0].y, 500);
  EXPECT_EQ(monitors[1].x, -1080);
  EXPECT_EQ(monitors[1].y, 500);
}

TEST_F(LocalMonitorsTest, AfterALoadTheRefreshedLayoutOrTheLoadedOneOrTheLoadErrorComesBack) {
  rec::TopologyData loaded;
  loaded.machines = {{"local", "desk", true, "connected", true, {}}};

  auto refreshed = refresh_monitors_after_load(loaded, state_, scripted(two_displays()));
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(refreshed->machines[0].monitors.size(), 2u);

  auto kept = refresh_monitors_after_load(
      loaded, state_, scripted(fail(core::platform::platform_error("no X display"))));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, loaded);

  auto failed = refresh_monitors_after_load(fail("No saved topology found"), state_,
                                            scripted(two_displays()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "No saved topology found");
}

TEST_F(LocalMonitorsTest, AScaleThatIsNotANumberIsReadAsOne) {
  auto list = two_displays();
  list[1].scale = std::numeric_limits<double>::quiet_NaN();
  auto refreshed = refresh_local_monitors(state_, scripted(list));
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(refreshed->machines[0].monitors[1].scale, 1.0);
}

}  // namespace
}  // namespace velkaro::daemon::topology
