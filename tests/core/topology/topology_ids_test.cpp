#include "core/topology/topology_ids.hpp"

#include <gtest/gtest.h>

namespace velkaro::core {
namespace {

struct HashCase {
  std::string name;
  std::string text;
  std::uint64_t hash;
};

class TextIdHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(TextIdHashTest, IsFnv1a64OfTheBytes) {
  EXPECT_EQ(text_id_hash(GetParam().text), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(Vectors, TextIdHashTest,
                         ::testing::Values(HashCase{"Empty", "", 0xcbf29ce484222325ull},
                                           HashCase{"A", "a", 0xaf63dc4c8601ec8cull},
                                           HashCase{"Foobar", "foobar", 0x85944171f73967e8ull},
                                           HashCase{"Utf8Bytes", "\xc3\xa9",
                                                    0x0ac21707b7181e01ull}),
                         [](const auto& info) { return info.param.name; });

struct MachineIdCase {
  std::string name;
  std::string text;
  MachineId expected;
};

class ResolveMachineIdTest : public ::testing::TestWithParam<MachineIdCase> {};

TEST_P(ResolveMachineIdTest, FollowsTheFirstRuleThatApplies) {
  const KnownMachineIds known = {{"peer-a", 77}, {"machine-x", 78}};
  EXPECT_EQ(resolve_machine_id(GetParam().text, known), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ResolveMachineIdTest,
    ::testing::Values(
        MachineIdCase{"Local", "local", 0},
        MachineIdCase{"LocalIsExact", "Local", text_id_hash("Local")},
        MachineIdCase{"Number", "machine-42", 42},
        MachineIdCase{"Largest", "machine-18446744073709551615", 18446744073709551615ull},
        MachineIdCase{"PlusSign", "machine-+7", 7}, MachineIdCase{"LeadingZeros", "machine-007", 7},
        MachineIdCase{"Overflow", "machine-18446744073709551616",
                      text_id_hash("machine-18446744073709551616")},
        MachineIdCase{"PrefixAlone", "machine-", text_id_hash("machine-")},
        MachineIdCase{"LonePlus", "machine-+", text_id_hash("machine-+")},
        MachineIdCase{"Minus", "machine--1", text_id_hash("machine--1")},
        MachineIdCase{"LetterAmongDigits", "machine-4x2", text_id_hash("machine-4x2")},
        MachineIdCase{"KnownPeer", "peer-a", 77},
        MachineIdCase{"KnownButNotNumeric", "machine-x", 78},
        MachineIdCase{"Unknown", "peer-b", text_id_hash("peer-b")}),
    [](const auto& info) { return info.param.name; });

struct EdgeCase {
  std::string name;
  std::string text;
  EdgeSide side;
};

class EdgeSideFromNameTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeSideFromNameTest, OnlyThreeNamesAreNotTheTop) {
  EXPECT_EQ(edge_side_from_name(GetParam().text), GetParam().side);
}

INSTANTIATE_TEST_SUITE_P(Names, EdgeSideFromNameTest,
                         ::testing::Values(EdgeCase{"Left", "left", EdgeSide::Left},
                                           EdgeCase{"Right", "right", EdgeSide::Right},
                                           EdgeCase{"Bottom", "bottom", EdgeSide::Bottom},
                                           EdgeCase{"Top", "top", EdgeSide::Top},
                                           EdgeCase{"Capitalised", "Left", EdgeSide::Top},
                                           EdgeCase{"Empty", "", EdgeSide::Top},
                                           EdgeCase{"OtherWord", "middle", EdgeSide::Top}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core
