#include "core/platform/windows/warp_classification.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

// What a warp record looks like after the classification.
enum class After { kNone, kOpen, kReached };

struct WarpCase {
  std::string name;
  std::optional<WarpRecord> warp;
  Point hook;
  Point cursor;
  MotionClass expected;
  After after;
  std::optional<Point> from_after = std::nullopt;
};

class WarpClassification : public ::testing::TestWithParam<WarpCase> {};

TEST_P(WarpClassification, SeparatesWarpMotionFromTheUsers) {
  const auto& c = GetParam();
  auto warp = c.warp;
  EXPECT_EQ(classify_motion(warp, c.hook, c.cursor), c.expected);
  switch (c.after) {
    case After::kNone:
      EXPECT_FALSE(warp);
      break;
    case After::kOpen:
      ASSERT_TRUE(warp);
      EXPECT_FALSE(warp->reached);
      break;
    case After::kReached:
      ASSERT_TRUE(warp);
      EXPECT_TRUE(warp->reached);
      break;
  }
  if (c.from_after) {
    ASSERT_TRUE(warp);
    EXPECT_EQ(warp->from, c.from_after);
  }
}

WarpRecord warp_to(Point target, std::optional<Point> from, std::uint64_t age,
                   bool followed = false, bool reached = false) {
  return {target, from, reached, followed, age};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WarpClassification,
    ::testing::Values(WarpCase{"NoWarp",
                               std::nullopt,
                               {105, 100},
                               {100, 100},
                               {MotionKind::kNormal, {100, 100}},
                               After::kNone},
                      WarpCase{"LandsOnTarget",
                               warp_to({500, 500}, {{10, 10}}, 5),
                               {500, 500},
                               {10, 10},
                               {MotionKind::kArrival, {500, 500}},
                               After::kReached},
                      WarpCase{"NearerTargetThanCursor",
                               warp_to({500, 500}, std::nullopt, 5),
                               {490, 495},
                               {10, 10},
                               {MotionKind::kArrival, {500, 500}},
                               After::kReached},
                      WarpCase{"ReachedAndOnTargetAgain",
                               warp_to({500, 500}, std::nullopt, 5, false, true),
                               {500, 500},
                               {500, 500},
                               {MotionKind::kArrival, {500, 500}},
                               After::kReached},
                      WarpCase{"ReachedThenMovedOff",
                               warp_to({500, 500}, std::nullopt, 5, false, true),
                               {503, 500},
                               {500, 500},
                               {MotionKind::kNormal, {500, 500}},
                               After::kNone},
                      WarpCase{"TooOldIsForgotten",
                               warp_to({500, 500}, std::nullopt, 251),
                               {12, 10},
                               {10, 10},
                               {MotionKind::kNormal, {10, 10}},
                               After::kNone},
                      WarpCase{"UnreadableAgeIsForgotten",
                               WarpRecord{{500, 500}, std::nullopt, false, false, std::nullopt},
                               {12, 10},
                               {10, 10},
                               {MotionKind::kNormal, {10, 10}},
                               After::kNone},
                      WarpCase{"YoungAndNotNearer",
                               warp_to({500, 500}, std::nullopt, 250),
                               {12, 10},
                               {10, 10},
                               {MotionKind::kNormal, {10, 10}},
                               After::kOpen},
                      WarpCase{"YoungAndFollowed",
                               warp_to({500, 500}, std::nullopt, 100, true),
                               {12, 10},
                               {10, 10},
                               {MotionKind::kFollow, {10, 10}},
                               After::kOpen},
                      // The cursor is already at the target but this move still comes from
                      // the old place: measured from the from-point, which moves on to it.
                      WarpCase{"StaleMoveMeasuredFromTheFromPoint",
                               warp_to({500, 500}, {{10, 10}}, 100, true),
                               {14, 10},
                               {499, 499},
                               {MotionKind::kFollow, {10, 10}},
                               After::kOpen,
                               Point{14, 10}},
                      WarpCase{"CursorStillNearTheFromPoint",
                               warp_to({500, 500}, {{10, 10}}, 100, true),
                               {14, 10},
                               {200, 200},
                               {MotionKind::kFollow, {200, 200}},
                               After::kOpen,
                               Point{10, 10}},
                      WarpCase{"ReferenceWithinAPixelMarksReached",
                               warp_to({11, 11}, std::nullopt, 100, true),
                               {5, 5},
                               {10, 10},
                               {MotionKind::kNormal, {10, 10}},
                               After::kReached}),
    [](const auto& info) { return info.param.name; });

struct ActionCase {
  std::string name;
  MotionClass motion;
  Point hook;
  bool injected;
  bool remote;
  bool relative;
  MotionAction expected;
};

class MotionActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(MotionActions, ReportWithholdAndFollow) {
  const auto& c = GetParam();
  EXPECT_EQ(motion_action(c.motion, c.hook, {500, 500}, c.injected, c.remote, c.relative),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionActions,
    ::testing::Values(
        ActionCase{"LocalMotion",
                   {MotionKind::kNormal, {100, 100}},
                   {103, 98},
                   false,
                   false,
                   false,
                   {MotionReport{{100, 100}, 3, -2}, false, std::nullopt, false}},
        ActionCase{
            "LocalNoMove", {MotionKind::kNormal, {100, 100}}, {100, 100}, false, false, false, {}},
        ActionCase{"InjectedNormalPasses",
                   {MotionKind::kNormal, {100, 100}},
                   {103, 98},
                   true,
                   true,
                   false,
                   {}},
        ActionCase{"RemoteMotionWithheld",
                   {MotionKind::kNormal, {100, 100}},
                   {103, 98},
                   false,
                   true,
                   false,
                   {MotionReport{{100, 100}, 3, -2}, true, Point{100, 100}, false}},
        ActionCase{"RemoteRelativeOnlyWithheld",
                   {MotionKind::kNormal, {100, 100}},
                   {103, 98},
                   false,
                   true,
                   true,
                   {std::nullopt, true, Point{100, 100}, false}},
        ActionCase{"ArrivalExact",
                   {MotionKind::kArrival, {500, 500}},
                   {500, 500},
                   false,
                   false,
                   false,
                   {}},
        ActionCase{"ArrivalOvershootRemote",
                   {MotionKind::kArrival, {500, 500}},
                   {502, 500},
                   false,
                   true,
                   false,
                   {MotionReport{{500, 500}, 2, 0}, false, Point{502, 500}, false}},
        ActionCase{"FollowWithheldWhileLocal",
                   {MotionKind::kFollow, {10, 10}},
                   {14, 10},
                   false,
                   false,
                   false,
                   {MotionReport{{500, 500}, 4, 0}, true, std::nullopt, true}},
        ActionCase{"FollowRemote",
                   {MotionKind::kFollow, {10, 10}},
                   {14, 10},
                   false,
                   true,
                   false,
                   {MotionReport{{500, 500}, 4, 0}, true, Point{500, 500}, true}},
        ActionCase{"FollowInjectedPasses",
                   {MotionKind::kFollow, {10, 10}},
                   {14, 10},
                   true,
                   true,
                   false,
                   {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform::windows
