#include "daemon/topology/topology_json.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "runtime/atomic_file.hpp"
#include "state_fixture.hpp"
#include "test_files.hpp"

namespace velkaro::daemon::topology {
namespace {

using namespace velkaro::daemon::testing;
namespace rec = ipc::records;

using velkaro::testing::write_text;

std::string read_text(const std::filesystem::path& path) {
  auto text = runtime::read_file(path);
  return text ? *text : std::string("<unreadable: " + text.error().text() + ">");
}

class TopologyJsonTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home_.velkaro() / "topology.json"; }

  velkaro::testing::ConfigHome home_;
  DaemonState state_ = new_state();
};

TEST_F(TopologyJsonTest, AFirstStartSavesBothDisplaysOfThisMachine) {
  auto loaded = load_topology_json(state_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), "No saved topology found");

  ASSERT_TRUE(refresh_local_monitors(state_, scripted(two_displays())));
  ASSERT_TRUE(save_topology_json(state_));

  const std::string text = read_text(file());
  EXPECT_TRUE(text.starts_with("{\n  \"machines\": [\n    {\n      \"id\": \"local\",")) << text;
  EXPECT_NE(text.find("\"id\": \"local-mon-0\",\n          \"name\": \"DISPLAY1 (Primary)\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"id\": \"local-mon-1\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("}"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Only the file itself is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home_.velkaro())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"topology.json"}));

  // A second daemon reads it back as the same layout.
  DaemonState next = new_state();
  auto reloaded = load_topology_json(next);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().text();
  EXPECT_EQ(*reloaded, export_topology(state_));
  EXPECT_EQ(next.topology.monitors.size(), 2u);
}

struct LoadCase {
  std::string name;
  std::string text;
  std::string error;  // empty: loads
};

class TopologyJsonLoadTest : public TopologyJsonTest,
                             public ::testing::WithParamInterface<LoadCase> {};

constexpr std::string_view kValid =
    R"({"machines":[{"id":"local","name":"desk","isLocal":true,"status":"connected",)"
    R"("inputEnabled":true,"monitors":[{"id":"m","name":"M","machineId":"local","x":0,"y":0,)"
    R"("width":10,"height":10,"scale":1.0}]}],"connections":[]})";

TEST_P(TopologyJsonLoadTest, LoadsOnlyOneWholeRecord) {
  write_text(file(), GetParam().text);
  auto loaded = load_topology_json(state_);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(loaded->machines[0].monitors[0].id, "m");
    return;
  }
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(loaded.error().text().find(GetParam().error), std::string::npos)
      << loaded.error().text();
  EXPECT_NE(loaded.error().text().find(" at line "), std::string::npos);
  EXPECT_FALSE(state_.ui_topology.has_value());
  EXPECT_TRUE(state_.topology.monitors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, TopologyJsonLoadTest,
    ::testing::Values(
        LoadCase{"Plain", std::string(kValid), ""},
        LoadCase{"FollowedByWhiteSpace", std::string(kValid) + " \r\n\t\n", ""},
        LoadCase{"FollowedByASecondRecord", std::string(kValid) + "\n" + std::string(kValid),
                 "trailing characters"},
        LoadCase{"WithoutConnections", R"({"machines":[]})", "missing field `connections`"},
        LoadCase{"Truncated", std::string(kValid.substr(0, 40)), "EOF"}),
    [](const auto& info) { return info.param.name; });

// Bytes that are not UTF-8 are refused as a whole, wherever they stand, and
// the file is kept from the next save.
TEST_F(TopologyJsonTest, AFileThatIsNotUtf8IsRefusedWithOneText) {
  for (std::string text : {std::string(kValid) + "\xff", std::string("{\"machines\xc0\x80\": []}"),
                           std::string("\xed\xa0\x80")}) {
    write_text(file(), text);
    auto loaded = load_topology_json(state_);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), "stream did not contain valid UTF-8");
  }
  ASSERT_TRUE(save_topology_json(state_));
  EXPECT_EQ(read_text(home_.velkaro() / "topology.json.bad"), "\xed\xa0\x80");
}

TEST_F(TopologyJsonTest, SavingCreatesAMissingFolder) {
  ASSERT_FALSE(std::filesystem::exists(home_.velkaro()));
  ASSERT_TRUE(save_topology_json(state_));
  EXPECT_EQ(read_text(file()), "{\n  \"machines\": [],\n  \"connections\": []\n}");
}

TEST_F(TopologyJsonTest, AFileThatFailedToLoadIsMovedAsideByTheNextSave) {
  write_text(file(), "{\"machines\": [");
  ASSERT_FALSE(load_topology_json(state_));
  ASSERT_TRUE(save_topology_json(state_));
  EXPECT_EQ(read_text(home_.velkaro() / "topology.json.bad"), "{\"machines\": [");
  EXPECT_TRUE(read_text(file()).starts_with("{\n  \"machines\""));

  // Only the first save after the failed load moves a file aside.
  write_text(home_.velkaro() / "topology.json.bad", "older");
  ASSERT_TRUE(save_topology_json(state_));
  EXPECT_EQ(read_text(home_.velkaro() / "topology.json.bad"), "older");
}

TEST_F(TopologyJsonTest, AFolderThatCannotBeMadeFailsTheSaveAndKeepsNothing) {
  write_text(home_.velkaro(), "a file where the folder belongs");
  auto saved = save_topology_json(state_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().text().find("cannot create"), std::string::npos) << saved.error().text();
}

TEST_F(TopologyJsonTest, ASavedDisplayThatIsNotDetectedAnyMoreStaysAbsentWithItsLinks) {
  ASSERT_TRUE(refresh_local_monitors(state_, scripted(two_displays())));
  auto data = export_topology(state_);
  data.connections = {{"local-mon-0", "right", "local-mon-1", "left"}};
  apply_topology_data(state_, data);
  ASSERT_TRUE(save_topology_json(state_));

  DaemonState next = new_state();
  auto loaded = refresh_monitors_after_load(load_topology_json(next), next,
                                            scripted(std::vector{two_displays()[0]}));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  const auto& monitors = loaded->machines[0].monitors;
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[1].id, "local-mon-1");
  EXPECT_TRUE(monitors[1].absent);
  EXPECT_EQ(loaded->connections.size(), 1u);
}

}  // namespace
}  // namespace velkaro::daemon::topology
