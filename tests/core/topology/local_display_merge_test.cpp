#include "core/topology/local_display_merge.hpp"

#include <gtest/gtest.h>

#include "layout_data.hpp"

namespace velkaro::core {
namespace {

using namespace velkaro::core::testing;
using platform::PlatformMonitor;

PlatformMonitor detected(std::string path, std::int32_t x, std::int32_t y, bool primary = false,
                         std::optional<std::string> device_name = std::nullopt) {
  PlatformMonitor m;
  m.id = path;
  m.name = path.substr(path.rfind('\\') + 1);
  m.device_name = std::move(device_name);
  m.x = x;
  m.y = y;
  m.width = 1920;
  m.height = 1080;
  m.scale = 1.25;
  m.is_primary = primary;
  return m;
}

const std::string kPath1 = "\\\\.\\DISPLAY1";
const std::string kPath2 = "\\\\.\\DISPLAY2";
const std::string kPath3 = "\\\\.\\DISPLAY3";

rec::TopologyData merge(rec::TopologyData data, const std::vector<PlatformMonitor>& list) {
  return merge_local_displays(std::move(data), list, "desk", true);
}

std::vector<std::string> ids_of(const rec::TopologyMachine& m) {
  std::vector<std::string> ids;
  for (const auto& s : m.monitors) ids.push_back(s.id);
  return ids;
}

TEST(LocalDisplayMergeTest, FirstStartInsertsThisMachineFirstWithNamedDisplays) {
  rec::TopologyData data;
  data.machines = {machine("peer-1", false, {screen("p", 5000, 0)})};
  const auto merged = merge(data, {detected(kPath1, 0, 0, true), detected(kPath2, 1920, 0)});
  ASSERT_EQ(merged.machines.size(), 2u);
  const auto& local = merged.machines[0];
  EXPECT_EQ(local.id, "local");
  EXPECT_EQ(local.name, "desk");
  EXPECT_TRUE(local.is_local);
  EXPECT_EQ(local.status, "connected");
  EXPECT_EQ(local.input_enabled, std::optional<bool>(true));
  ASSERT_EQ(ids_of(local), (std::vector<std::string>{"local-mon-0", "local-mon-1"}));
  EXPECT_EQ(local.monitors[0].name, "DISPLAY1 (Primary)");
  EXPECT_TRUE(local.monitors[0].is_primary);
  EXPECT_EQ(local.monitors[0].platform_id, std::optional<std::string>(kPath1));
  EXPECT_EQ(local.monitors[1].name, "DISPLAY2");
  EXPECT_EQ(local.monitors[1].x, 1920);
  EXPECT_EQ(local.monitors[1].machine_id, "local");
  EXPECT_EQ(local.monitors[1].scale, 1.25);
}

// The layout after a first start with DISPLAY1 (primary) and DISPLAY2, the
// machine moved in the layout and DISPLAY2 linked to a peer.
rec::TopologyData placed_layout() {
  auto data = merge({}, {detected(kPath1, 0, 0, true), detected(kPath2, 1920, 0)});
  data.machines[0].monitors[0].x = -3000;
  data.machines[0].monitors[0].y = 500;
  data.machines[0].monitors[1].x = -1080;
  data.machines[0].monitors[1].y = 500;
  data.machines.push_back(machine("peer-1", false, {screen("p", 1000, 500)}));
  data.connections = {link("local-mon-1", "right", "p", "left")};
  return data;
}

TEST(LocalDisplayMergeTest, ADisplayThatWentAwayStaysAbsentWithItsLinkAndComesBackUnderItsId) {
  const auto unplugged = merge(placed_layout(), {detected(kPath1, 0, 0, true)});
  const auto& local = unplugged.machines[0];
  ASSERT_EQ(ids_of(local), (std::vector<std::string>{"local-mon-0", "local-mon-1"}));
  EXPECT_FALSE(local.monitors[0].absent);
  EXPECT_TRUE(local.monitors[1].absent);
  EXPECT_EQ(local.monitors[1].x, -1080);
  EXPECT_EQ(unplugged.connections.size(), 1u);

  // Plugged back in with the same device path, DISPLAY2 takes its old
  // identifier again and keeps its place beside the primary display.
  const auto replugged =
      merge(unplugged, {detected(kPath1, 0, 0, true), detected(kPath2, 1920, 0)});
  const auto& back = replugged.machines[0];
  ASSERT_EQ(ids_of(back), (std::vector<std::string>{"local-mon-0", "local-mon-1"}));
  EXPECT_FALSE(back.monitors[1].absent);
  EXPECT_EQ(back.monitors[1].x, -1080);
  EXPECT_EQ(back.monitors[1].y, 500);
  EXPECT_EQ(replugged.connections.size(), 1u);
}

TEST(LocalDisplayMergeTest, AnAbsentPrimaryDisplayLosesItsSuffixAndFlag) {
  const auto merged = merge(placed_layout(), {detected(kPath2, 1920, 0, true)});
  const auto& local = merged.machines[0];
  ASSERT_EQ(ids_of(local), (std::vector<std::string>{"local-mon-1", "local-mon-0"}));
  EXPECT_EQ(local.monitors[1].name, "DISPLAY1");
  EXPECT_FALSE(local.monitors[1].is_primary);
  EXPECT_TRUE(local.monitors[1].absent);
}

TEST(LocalDisplayMergeTest, EveryDisplayFollowsThePlaceOfThePrimaryOne) {
  // The system reports the primary at 0,0; the layout has it at -3000,500.
  const auto merged =
      merge(placed_layout(), {detected(kPath2, -1920, 0), detected(kPath1, 0, 0, true)});
  const auto& local = merged.machines[0];
  EXPECT_EQ(local.monitors[0].id, "local-mon-1");
  EXPECT_EQ(local.monitors[0].x, -4920);
  EXPECT_EQ(local.monitors[0].y, 500);
  EXPECT_EQ(local.monitors[1].x, -3000);
}

TEST(LocalDisplayMergeTest, ANewScreenTakesTheIdentifierOfAMissingOne) {
  const auto merged =
      merge(placed_layout(), {detected(kPath1, 0, 0, true), detected(kPath3, 0, 1080)});
  const auto& local = merged.machines[0];
  ASSERT_EQ(ids_of(local), (std::vector<std::string>{"local-mon-0", "local-mon-1"}));
  EXPECT_FALSE(local.monitors[1].absent);
  EXPECT_EQ(local.monitors[1].platform_id, std::optional<std::string>(kPath3));
  EXPECT_EQ(merged.connections.size(), 1u);
}

TEST(LocalDisplayMergeTest, FreshIdentifiersSkipTheOnesInUse) {
  rec::TopologyData data;
  auto saved = screen("local-mon-0", 0, 0);
  saved.platform_id = kPath1;
  data.machines = {machine("local", true, {saved})};
  const auto merged = merge(data, {detected(kPath1, 0, 0), detected(kPath2, 1920, 0)});
  EXPECT_EQ(ids_of(merged.machines[0]), (std::vector<std::string>{"local-mon-0", "local-mon-1"}));
}

TEST(LocalDisplayMergeTest, TheSecondPassMatchesTheFullDeviceName) {
  rec::TopologyData data;
  auto saved = screen("mine", 100, 100);
  saved.platform_id = "Generic Monitor";
  data.machines = {machine("local", true, {saved})};
  const auto merged = merge(data, {detected(kPath1, 0, 0, false, "Generic Monitor")});
  const auto& local = merged.machines[0];
  ASSERT_EQ(ids_of(local), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(local.monitors[0].x, 100);
  EXPECT_EQ(local.monitors[0].platform_id, std::optional<std::string>(kPath1));
}

TEST(LocalDisplayMergeTest, OnlyTheFirstOfTwoPrimaryDisplaysCounts) {
  auto data = placed_layout();
  // Both report primary; DISPLAY2 comes first, so it decides the shift.
  const auto merged = merge(data, {detected(kPath2, 1920, 0, true), detected(kPath1, 0, 0, true)});
  EXPECT_EQ(merged.machines[0].monitors[0].x, -1080);
  EXPECT_EQ(merged.machines[0].monitors[1].x, -3000);

  const auto origin =
      local_desktop_origin({detected(kPath2, 1920, 0, true), detected(kPath1, -5, 7, true)});
  ASSERT_TRUE(origin.has_value());
  EXPECT_EQ(*origin, (LocalDesktopOrigin{-5, 0, 2880, 540}));
}

TEST(LocalDisplayMergeTest, LinksNamingNoDisplayAreRemoved) {
  auto data = placed_layout();
  data.connections.push_back(link("local-mon-0", "left", "nowhere", "right"));
  EXPECT_EQ(merge(data, {detected(kPath1, 0, 0, true)}).connections.size(), 1u);
}

TEST(LocalDisplayMergeTest, NothingDetectedKeepsEverySavedDisplayAbsentAndNoOrigin) {
  const auto merged = merge(placed_layout(), {});
  const auto& local = merged.machines[0];
  ASSERT_EQ(local.monitors.size(), 2u);
  EXPECT_TRUE(local.monitors[0].absent);
  EXPECT_TRUE(local.monitors[1].absent);
  EXPECT_EQ(local_desktop_origin({}), std::nullopt);
}

}  // namespace
}  // namespace velkaro::core
