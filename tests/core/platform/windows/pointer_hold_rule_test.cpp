#include "core/platform/windows/pointer_hold_rule.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

// Two displays side by side, the left one starting at -1920.
constexpr DesktopExtent kDesktop{-1920, 0, 3840, 1080};
constexpr Rect kWholeDesktop{-1920, 0, 1920, 1080};

constexpr CursorFacts kShowing{1, true};
constexpr CursorFacts kHidden{0, true};
constexpr CursorFacts kNoShape{1, false};
constexpr CursorFacts kSuppressed{2, false};

struct HoldCase {
  std::string name;
  std::optional<CursorFacts> cursor;
  std::optional<Rect> clip;
  bool held;
};

class PointerHeld : public ::testing::TestWithParam<HoldCase> {};

TEST_P(PointerHeld, HiddenOrConfinedCountsAsHeld) {
  EXPECT_EQ(pointer_held_from(GetParam().cursor, GetParam().clip, kDesktop), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointerHeld,
    ::testing::Values(
        HoldCase{"ShowingAndFree", kShowing, kWholeDesktop, false},
        HoldCase{"HiddenByTheApplication", kHidden, kWholeDesktop, true},
        HoldCase{"ShowingWithoutAShape", kNoShape, kWholeDesktop, true},
        HoldCase{"SuppressedIsNotHidden", kSuppressed, kWholeDesktop, false},
        HoldCase{"SuppressedButConfined", kSuppressed, Rect{-1920, 0, 1920, 1079}, true},
        HoldCase{"ConfinedOnTheLeft", kShowing, Rect{-1919, 0, 1920, 1080}, true},
        HoldCase{"ConfinedAtTheTop", kShowing, Rect{-1920, 1, 1920, 1080}, true},
        HoldCase{"ConfinedOnTheRight", kShowing, Rect{-1920, 0, 1919, 1080}, true},
        HoldCase{"ClipLargerThanTheDesktop", kShowing, Rect{-5000, -5000, 5000, 5000}, false},
        HoldCase{"CursorUnreadable", std::nullopt, kWholeDesktop, false},
        HoldCase{"ClipUnreadableAnswersHidden", kHidden, std::nullopt, true},
        HoldCase{"NothingReadable", std::nullopt, std::nullopt, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform::windows
