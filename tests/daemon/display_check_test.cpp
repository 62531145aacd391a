#include "daemon/display_check.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velkaro::daemon {
namespace {

using core::platform::PlatformMonitor;
using List = std::vector<PlatformMonitor>;

PlatformMonitor display(std::string id, std::int32_t x, double scale = 1.0) {
  return {id, id, std::nullopt, scale, x, 0, 1920, 1080, x == 0};
}

const List kOne{display("DP-1", 0)};
const List kTwo{display("DP-1", 0), display("HDMI-1", 1920)};
const List kTwoSwapped{display("HDMI-1", 1920), display("DP-1", 0)};
const List kScaled{display("DP-1", 0, 1.25)};
const List kOther{display("DP-2", 0)};

struct FilterCase {
  std::string name;
  List known;                  // last merged into the topology
  std::vector<List> listings;  // what successive checks list
  std::vector<bool> applied;   // which checks apply their listing; the third
                               // of "AddedAndRemovedWithinOnePeriod" shows
                               // that a return to the known list clears
                               // the candidate
};
class DisplayChangeFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(DisplayChangeFilterTest, AppliesAChangeSeenTwiceInARow) {
  const auto& c = GetParam();
  DisplayChangeFilter filter;
  List known = c.known;
  std::vector<bool> applied;
  for (const auto& listed : c.listings) {
    const bool apply = filter.should_apply(listed, known);
    applied.push_back(apply);
    if (apply) known = listed;  // the merge records what it applied
  }
  EXPECT_EQ(applied, c.applied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayChangeFilterTest,
    testing::Values(
        FilterCase{"Unchanged", kOne, {kOne, kOne}, {false, false}},
        FilterCase{
            "AddedIsAppliedAtTheSecondCheck", kOne, {kTwo, kTwo, kTwo}, {false, true, false}},
        FilterCase{
            "AddedAndRemovedWithinOnePeriod", kOne, {kTwo, kOne, kTwo}, {false, false, false}},
        FilterCase{"FirstChangeIsNeverApplied", kOther, {kOne, kTwo, kTwo}, {false, false, true}},
        FilterCase{"OnlyTheScaleChanged", kOne, {kScaled, kScaled}, {false, true}},
        FilterCase{"OrderCounts", kTwo, {kTwoSwapped, kTwoSwapped}, {false, true}},
        FilterCase{"FlickerIsNeverApplied",
                   kOne,
                   {kTwo, kOther, kTwo, kOther},
                   {false, false, false, false}},
        FilterCase{"NothingKnownYet", {}, {kOne, kOne}, {false, true}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon
