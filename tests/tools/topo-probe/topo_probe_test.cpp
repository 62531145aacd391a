// Runs the topo-probe program on scenarios written to a temporary file and
// checks what it prints and how it exits.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "temp_dir.hpp"

namespace {

struct ProbeCase {
  std::string name;
  std::string scenario;
  int exit_code;
  std::string output;
  friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

velkaro::testing::CommandRun run_probe(const std::string& input_path) {
  return velkaro::testing::run_command(velkaro::build_paths::binary_dir() +
                                       "/tools/topo-probe/topo-probe < '" + input_path + "'");
}

const std::string kSideBySide =
    "display 1 machine=0 x=0 y=0 width=1920 height=1080\n"
    "display 2 machine=5 x=1920 y=0 width=1920 height=1080   # on the right\n"
    "link 1.right 2.left\n"
    "cursor 1919 500\n";

class TopoProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(TopoProbeTest, PrintsEachResultOrTheFirstBadLine) {
  const auto& c = GetParam();
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "scenario.txt";
  std::ofstream(path) << c.scenario;
  const auto run = run_probe(path.string());
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, TopoProbeTest,
    ::testing::Values(
        ProbeCase{"CrossingAndConfinedMove",
                  kSideBySide + "move 1 0 confined\nmove 1 0\nrelative 5 1920 500\n", 0,
                  "move 1 0 confined -> 1919 500 (active 0)\n"
                  "move 1 0 -> 1920 500 machine 0 -> 5 (active 5)\n"
                  "relative 0 500\n"},
        ProbeCase{"StretchAndSegments",
                  kSideBySide + "link 1.right 2.left offset=0.5 length=0.5\nsegments 0\n"
                                "cursor 1919 810\nmove 1 0\n",
                  0,
                  "segments 1\n  0 0 1920x1080 right 540..1080\n"
                  "move 1 0 -> 1920 540 machine 0 -> 5 (active 5)\n"},
        ProbeCase{"NearestAndPlace", kSideBySide + "nearest 0 5000 5000\nactive 5\nplace 5 0 500\n",
                  0, "nearest 1919 1079\ncursor 1920 500\n"},
        ProbeCase{"BadNumber", "display 1 x=12a\n", 2,
                  "Error: line 1: x 12a is not a whole number\n"},
        ProbeCase{"OutOfRange", "\n# comment\ncursor 2147483648 0\n", 2,
                  "Error: line 3: x 2147483648 is out of range\n"},
        ProbeCase{"UnknownCommand", kSideBySide + "jump 1 2\n", 2,
                  "Error: line 5: unknown command jump\n"},
        ProbeCase{"BadSide", "link 1.up 2.left\n", 2,
                  "Error: line 1: side up is not top, bottom, left or right\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
