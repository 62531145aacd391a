#include "core/platform/windows/cursor_warp_record.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const WarpClock::time_point kMade = WarpClock::time_point(std::chrono::seconds(1000));

CursorWarp followed_warp() {
  return CursorWarp{true, {500, 500}, Point{10, 10}, kMade, false, true};
}

struct PendingCase {
  std::string name;
  CursorWarp warp;
  WarpClock::duration age;
  bool hooks_installed;
  std::optional<Point> pending;
};

class PendingWarp : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PendingWarp, IsFollowedForAtMost250MsWhileTheHooksAreIn) {
  const auto& c = GetParam();
  EXPECT_EQ(pending_warp_of(c.warp, kMade + c.age, c.hooks_installed), c.pending);
}

CursorWarp with(CursorWarp w, bool recorded, bool reached, bool followed) {
  w.recorded = recorded;
  w.reached = reached;
  w.followed = followed;
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingWarp,
    ::testing::Values(
        PendingCase{"Fresh", followed_warp(), milliseconds(5), true, Point{500, 500}},
        PendingCase{"Exactly250Ms", followed_warp(), milliseconds(250), true, Point{500, 500}},
        PendingCase{"JustPast250Ms", followed_warp(), milliseconds(250) + nanoseconds(1), true,
                    std::nullopt},
        PendingCase{"ClockBeforeTheRecord", followed_warp(), -milliseconds(1), true, std::nullopt},
        PendingCase{"HooksNotInstalled", followed_warp(), milliseconds(5), false, std::nullopt},
        PendingCase{"NotFollowed", with(followed_warp(), true, false, false), milliseconds(5), true,
                    std::nullopt},
        PendingCase{"Reached", with(followed_warp(), true, true, true), milliseconds(5), true,
                    std::nullopt},
        PendingCase{"Forgotten", with(followed_warp(), false, false, true), milliseconds(5), true,
                    std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(WarpAgeTest, RoundsUpSoThatAnyTimePast250MsIsOlder) {
  EXPECT_EQ(warp_age_ms(kMade, kMade), 0u);
  EXPECT_EQ(warp_age_ms(kMade, kMade + milliseconds(250)), 250u);
  EXPECT_EQ(warp_age_ms(kMade, kMade + milliseconds(250) + nanoseconds(1)), 251u);
  EXPECT_EQ(warp_age_ms(kMade, kMade - nanoseconds(1)), std::nullopt);
}

TEST(ClassifyAgainstTest, WritesTheOutcomeBackIntoTheRecord) {
  // Verify that a move onto the target marks the record reached, and that
  // the next move off the target forgets it.
  CursorWarp warp = followed_warp();
  const auto now = kMade + milliseconds(3);
  EXPECT_EQ(classify_against(warp, {500, 500}, {10, 10}, now),
            (MotionClass{MotionKind::kArrival, {500, 500}}));
  EXPECT_TRUE(warp.recorded);
  EXPECT_TRUE(warp.reached);

  EXPECT_EQ(classify_against(warp, {504, 500}, {500, 500}, now),
            (MotionClass{MotionKind::kNormal, {500, 500}}));
  EXPECT_FALSE(warp.recorded);
}

TEST(ClassifyAgainstTest, AWarpPast250MsIsForgottenAtTheNextMove) {
  CursorWarp warp = followed_warp();
  EXPECT_EQ(classify_against(warp, {12, 10}, {10, 10}, kMade + milliseconds(251)),
            (MotionClass{MotionKind::kNormal, {10, 10}}));
  EXPECT_FALSE(warp.recorded);
}

TEST(ClassifyAgainstTest, AYoungFollowedWarpMovesItsFromPoint) {
  // The cursor already sits at the target while the move still starts near
  // the old point: the move is measured from the old point, which becomes
  // the move's own point.
  CursorWarp warp = followed_warp();
  EXPECT_EQ(classify_against(warp, {14, 10}, {499, 500}, kMade + milliseconds(2)),
            (MotionClass{MotionKind::kFollow, {10, 10}}));
  EXPECT_EQ(warp.from, (Point{14, 10}));
  EXPECT_FALSE(warp.reached);
}

}  // namespace
}  // namespace velkaro::core::platform::windows
