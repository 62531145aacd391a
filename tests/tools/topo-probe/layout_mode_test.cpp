// Runs topo-probe's layout mode as its own process on a temporary folder and
// checks what it prints and what it leaves in the daemon's files.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "temp_dir.hpp"

namespace {

velkaro::testing::CommandRun run_layout(const std::filesystem::path& folder,
                                        const std::string& script) {
  const auto input = folder / "script.txt";
  std::ofstream(input) << script;
  return velkaro::testing::run_command(velkaro::build_paths::binary_dir() +
                                       "/tools/topo-probe/topo-probe --layout '" + folder.string() +
                                       "' < '" + input.string() + "'");
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kTwoDisplays =
    "display \\\\.\\DISPLAY1 0 0 1920 1080 primary\n"
    "display \\\\.\\DISPLAY2 1920 0 1920 1080\n"
    "merge\n";

struct LayoutCase {
  std::string name;
  std::string script;
  int exit_code;
  std::string output;
};

class LayoutModeTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutModeTest, PrintsEachOperationsOutcome) {
  velkaro::testing::TempDir dir;
  const auto run = run_layout(dir.path(), GetParam().script);
  EXPECT_EQ(run.exit_code, GetParam().exit_code);
  EXPECT_EQ(run.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, LayoutModeTest,
    ::testing::Values(
        LayoutCase{"FirstLoadFindsNothing", "load\n", 0, "load: No saved topology found\n"},
        LayoutCase{"Refusals",
                   kTwoDisplays +
                       "move-machine peer-1 5 5\nadd-connection local-mon-0 right nope left\n"
                       "remove-monitor local-mon-1\nremove-monitor nope\nforget-machine local\n"
                       "peer peer-1 one\nforget-machine peer-1\nplace nope 0 0\n",
                   0,
                   "merge: ok\nmove-machine: Machine not found\n"
                   "add-connection: Connection references an unknown monitor\n"
                   "remove-monitor: Only a display that is not detected can be removed\n"
                   "remove-monitor: No monitor nope to remove\n"
                   "forget-machine: No machine local to forget\npeer: ok\n"
                   "forget-machine: Disconnect the machine before forgetting it\n"
                   "place: Monitor not found\n"},
        LayoutCase{"UnknownCommand", "merge\nfly away\n", 2,
                   "merge: ok\nError: line 2: not a command: fly away\n"}),
    [](const auto& info) { return info.param.name; });

TEST(LayoutModeFilesTest, ALaterRunLoadsTheSavedLayoutAndForgetsAMachineWithItsKey) {
  velkaro::testing::TempDir dir;
  const auto first = run_layout(dir.path(), kTwoDisplays +
                                                "peer peer-1 one\ntrust peer-1 aa:bb\n"
                                                "trust peer-2 cc:dd\nsave\n");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const std::string saved = read_text(dir.path() / "velkaro" / "topology.json");
  EXPECT_NE(saved.find("\"id\": \"peer-1\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"name\": \"DISPLAY1 (Primary)\""), std::string::npos);
  EXPECT_NE(read_text(dir.path() / "velkaro" / "daemon.json").find("peer-1"), std::string::npos);

  const auto second = run_layout(dir.path(), "load\nforget-machine peer-1\nsave\n");
  EXPECT_EQ(second.output, "load: ok\nforget-machine: ok\nsave: ok\n");
  EXPECT_EQ(read_text(dir.path() / "velkaro" / "topology.json").find("peer-1"), std::string::npos);
  const std::string settings = read_text(dir.path() / "velkaro" / "daemon.json");
  EXPECT_EQ(settings.find("peer-1"), std::string::npos) << settings;
  EXPECT_NE(settings.find("peer-2"), std::string::npos) << settings;
}

}  // namespace
