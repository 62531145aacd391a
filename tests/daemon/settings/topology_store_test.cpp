#include "daemon/settings/topology_store.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "../network/log_capture.hpp"
#include "../topology/state_fixture.hpp"
#include "daemon/topology/saved_layout.hpp"
#include "test_files.hpp"

namespace velkaro::daemon {
namespace {

using namespace velkaro::daemon::testing;

using velkaro::testing::write_text;

constexpr std::string_view kOneDisplay =
    "active_machine = 0\ncursor_x = 5\ncursor_y = 6\n"
    "[monitors.7]\nid = 7\nmachine_id = 0\nname = 'Main'\nx = 0\ny = 0\n"
    "width = 1920\nheight = 1080\nscale = 1\n"
    "edges = { top = 'Boundary', bottom = 'Boundary', left = 'Boundary', right = 'Boundary' }\n";

core::Monitor numbered_monitor(std::uint64_t id) {
  core::Monitor m;
  m.id = core::MonitorId{id};
  return m;
}

class TopologyStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path toml() const {
    return home_.velkaro() / "kvm" / "config" / "topology.toml";
  }

  velkaro::testing::ConfigHome home_;
  DaemonState state_ = new_state();
};

TEST_F(TopologyStoreTest, TheFileLiesInTheApplicationsOwnConfigFolder) {
  auto store = settings::open_topology_store();
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->toml_path, toml());
  EXPECT_TRUE(store->monitors.empty());
  EXPECT_EQ(store->active_machine, 0u);
}

TEST_F(TopologyStoreTest, NoFileAndNoFolderChangeNothing) {
  state_.topology.cursor_x = 42;
  EXPECT_TRUE(settings::load_topology_toml(state_.topology));
  EXPECT_EQ(state_.topology.cursor_x, 42);
}

TEST_F(TopologyStoreTest, AValidFileReplacesTheWholeTopology) {
  state_.topology.active_machine = 9;
  core::insert_monitor(state_.topology, numbered_monitor(1));
  write_text(toml(), kOneDisplay);
  ASSERT_TRUE(settings::load_topology_toml(state_.topology));
  EXPECT_EQ(state_.topology.monitors.size(), 1u);
  EXPECT_TRUE(state_.topology.monitors.contains(core::MonitorId{7}));
  EXPECT_EQ(state_.topology.active_machine, 0u);
  EXPECT_EQ(state_.topology.cursor_y, 6);
}

TEST_F(TopologyStoreTest, AFaultyFileLeavesTheTopologyExactlyAsItWas) {
  core::insert_monitor(state_.topology, numbered_monitor(1));
  const core::Topology before = state_.topology;
  std::string faulty(kOneDisplay);
  faulty += "[monitors.8]\nid = 8\n";
  write_text(toml(), faulty);
  auto loaded = settings::load_topology_toml(state_.topology);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(
      loaded.error().display().starts_with("Configuration error: Failed to parse config: "));
  EXPECT_EQ(static_cast<const core::Topology&>(state_.topology).monitors, before.monitors);
}

TEST_F(TopologyStoreTest, AFolderInPlaceOfTheFileIsAnInputError) {
  std::filesystem::create_directories(toml());
  auto loaded = settings::load_topology_toml(state_.topology);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), core::CoreErrorKind::kIo);
  EXPECT_TRUE(loaded.error().display().starts_with("I/O error: ")) << loaded.error().display();
}

TEST_F(TopologyStoreTest, AtStartTheTomlFileIsReadOnlyWithoutAValidSavedLayout) {
  write_text(toml(), kOneDisplay);
  {
    velkaro::testing::LogCapture log;
    topology::load_saved_layout(state_);
    EXPECT_TRUE(log.has("Could not load UI topology config: No saved topology found"));
    EXPECT_FALSE(log.has("Could not load topology config"));
  }
  EXPECT_TRUE(state_.topology.monitors.contains(core::MonitorId{7}));

  // With a valid topology.json the faulty topology.toml is never looked at.
  write_text(toml(), "not toml at all = = =");
  write_text(home_.velkaro() / "topology.json", R"({"machines":[],"connections":[]})");
  DaemonState next = new_state();
  velkaro::testing::LogCapture log;
  topology::load_saved_layout(next);
  EXPECT_FALSE(log.has("Could not load"));
  EXPECT_TRUE(next.ui_topology.has_value());
}

TEST_F(TopologyStoreTest, AtStartAFaultyTomlFileIsAWarningAndTheTopologyStaysEmpty) {
  write_text(toml(), "x = 1.5\n");
  velkaro::testing::LogCapture log;
  topology::load_saved_layout(state_);
  EXPECT_TRUE(
      log.has("warning Could not load topology config: Configuration error: Failed to "
              "parse config: missing field `monitors`"))
      << log.text();
  EXPECT_TRUE(state_.topology.monitors.empty());
}

}  // namespace
}  // namespace velkaro::daemon
