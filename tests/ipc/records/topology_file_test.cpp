#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "build_paths.hpp"
#include "ipc/records/topology_file.hpp"

namespace velkaro::ipc::records {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(velkaro::build_paths::source_dir() + "/tests/ipc/records/fixtures/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TopologyData sample_topology() {
  TopologyData t;
  TopologyMachine local{"local", "Desk", true, "connected", true, {}};
  local.monitors.push_back({"local-mon-1", "Main (Primary)", "local", 0, 0, 2560, 1440, 1.5, true,
                            "\\\\.\\DISPLAY1", false});
  local.monitors.push_back(
      {"local-mon-2", "Side", "local", -1920, 0, 1920, 1080, 1.0, false, std::nullopt, true});
  t.machines.push_back(local);
  t.machines.push_back({"machine-42", "Remote-42", false, "disconnected", std::nullopt, {}});
  t.connections.push_back({"local-mon-1", "left", "local-mon-2", "right"});
  return t;
}

TEST(TopologyFileTest, EmptyTopologyIsFourLinesOfFortyOneBytes) {
  std::string out;
  write_topology_pretty(TopologyData{}, out);
  EXPECT_EQ(out, "{\n  \"machines\": [],\n  \"connections\": []\n}");
  EXPECT_EQ(out.size(), 41u);
}

TEST(TopologyFileTest, WritesTheGoldenLayout) {
  std::string out;
  write_topology_pretty(sample_topology(), out);
  EXPECT_EQ(out, read_fixture("topology_golden.json"));
}

TEST(TopologyFileTest, WriteReadWriteIsIdentity) {
  std::string first;
  write_topology_pretty(sample_topology(), first);
  auto read = parse_topology_json(first);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, sample_topology());
  std::string second;
  write_topology_pretty(*read, second);
  EXPECT_EQ(first, second);
}

TEST(TopologyFileTest, CarriageReturnsReadLikeLineFeeds) {
  std::string text = read_fixture("topology_golden.json");
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto read = parse_topology_json(crlf + "\r\n  \n");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, sample_topology());
}

struct FileErrorCase {
  std::string name;
  std::string text;
  std::string error;
};

class TopologyFileErrorTest : public testing::TestWithParam<FileErrorCase> {};

TEST_P(TopologyFileErrorTest, ReportsThePositionedError) {
  auto read = parse_topology_json(GetParam().text);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), GetParam().error);
}

const std::string kMachineHead =
    "{\"machines\":[{\"id\":\"a\",\"name\":\"b\",\"isLocal\":true,\"status\":\"s\",\"monitors\":[";

INSTANTIATE_TEST_SUITE_P(
    Errors, TopologyFileErrorTest,
    testing::Values(
        FileErrorCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        FileErrorCase{"TwoLineFeeds", "\n\n", "EOF while parsing a value at line 3 column 0"},
        FileErrorCase{"ByteOrderMark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        FileErrorCase{
            "NotAnObject", "\n 12",
            "invalid type: integer `12`, expected struct TopologyData at line 2 column 3"},
        FileErrorCase{"MissingConnections", "{\n  \"machines\": []\n}",
                      "missing field `connections` at line 3 column 1"},
        FileErrorCase{"MissingBoth", "{}", "missing field `machines` at line 1 column 2"},
        FileErrorCase{"DuplicateMachines", "{\"machines\":[],\"machines\":[]}",
                      "duplicate field `machines` at line 1 column 25"},
        FileErrorCase{"CaseDiffersIsSkipped", "{\"Machines\":[],\"connections\":[]}",
                      "missing field `machines` at line 1 column 32"},
        FileErrorCase{"SecondRecord", "{\"machines\":[],\"connections\":[]} {}",
                      "trailing characters at line 1 column 34"},
        FileErrorCase{"FloatForI32",
                      kMachineHead + "{\"id\":\"m\",\"name\":\"n\",\"machineId\":\"a\",\"x\":1.0",
                      "invalid type: floating point `1.0`, expected i32 at line 1 column 118"},
        FileErrorCase{
            "NegativeWidth",
            kMachineHead +
                "{\"id\":\"m\",\"name\":\"n\",\"machineId\":\"a\",\"x\":1,\"y\":1,\"width\":-1",
            "invalid value: integer `-1`, expected u32 at line 1 column 133"},
        FileErrorCase{"NullPrimary",
                      kMachineHead +
                          "{\"id\":\"m\",\"name\":\"n\",\"machineId\":\"a\",\"x\":1,\"y\":1,"
                          "\"width\":1,\"height\":1,\"scale\":1,\"isPrimary\":null",
                      "invalid type: null, expected a boolean at line 1 column 170"},
        FileErrorCase{"ArrayWhereTextBelongs", kMachineHead + "{\"id\":[1]",
                      "invalid type: sequence, expected a string at line 1 column 80"},
        FileErrorCase{
            "LineFeedInString", "{\"machines\":[],\"connections\":[\"a\nb\"]}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        FileErrorCase{
            "ShortArrayForm", "[[]]",
            "invalid length 1, expected struct TopologyData with 2 elements at line 1 column 4"},
        FileErrorCase{"SurplusArrayElement", "[[],[],[]]",
                      "trailing characters at line 1 column 8"},
        FileErrorCase{"SkippedValueTooDeep",
                      "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}",
                      "recursion limit exceeded at line 1 column 132"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::ipc::records
