#include "core/platform/windows/injection_math.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

struct KeyCase {
  std::string name;
  std::uint16_t usage;
  bool key_up;
  std::optional<ScanInput> input;
};

class KeyInjection : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyInjection, UsesTheLowByteAndTheExtendedFlag) {
  EXPECT_EQ(scan_input_for_usage(GetParam().usage, GetParam().key_up), GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyInjection,
    ::testing::Values(KeyCase{"ADown", 0x04, false, ScanInput{0x1E, 0x8}},
                      KeyCase{"AUp", 0x04, true, ScanInput{0x1E, 0x8 | 0x2}},
                      KeyCase{"RightCtrlDown", 0xE4, false, ScanInput{0x1D, 0x8 | 0x1}},
                      KeyCase{"RightCtrlUp", 0xE4, true, ScanInput{0x1D, 0x8 | 0x1 | 0x2}},
                      KeyCase{"PauseNothing", 0x48, false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct WheelCase {
  std::string name;
  double notches;
  std::int32_t amount;
};

class WheelAmounts : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelAmounts, TruncateTowardZeroAndSaturate) {
  EXPECT_EQ(wheel_amount(GetParam().notches), GetParam().amount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelAmounts,
    ::testing::Values(WheelCase{"OneNotch", 1.0, 120}, WheelCase{"OneAndAHalf", 1.5, 180},
                      WheelCase{"SmallNegative", -0.01, -1}, WheelCase{"BelowOneUnit", 0.005, 0},
                      WheelCase{"Huge", 1e12, 2147483647},
                      WheelCase{"HugeNegative", -1e12, -2147483647 - 1},
                      WheelCase{"Infinity", std::numeric_limits<double>::infinity(), 2147483647},
                      WheelCase{"NotANumber", std::nan(""), 0}),
    [](const auto& info) { return info.param.name; });

struct AbsoluteCase {
  std::string name;
  std::int32_t target;
  std::int32_t origin;
  std::int32_t extent;
  std::int32_t normalised;
};

class AbsoluteCoordinates : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsoluteCoordinates, SpanTheVirtualDesktop) {
  const auto& c = GetParam();
  EXPECT_EQ(normalise_absolute(c.target, c.origin, c.extent), c.normalised);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbsoluteCoordinates,
                         ::testing::Values(AbsoluteCase{"Middle", 1920, 0, 3840, 32768},
                                           AbsoluteCase{"First", 0, 0, 3840, 0},
                                           AbsoluteCase{"Last", 3839, 0, 3840, 65519},
                                           AbsoluteCase{"NegativeOrigin", -1920, -1920, 3840, 0},
                                           AbsoluteCase{"LeftOfDesktop", -5, 0, 3840, 0},
                                           AbsoluteCase{"RightOfDesktop", 5000, 0, 3840, 65535},
                                           AbsoluteCase{"TinyDesktop", 0, 0, 1, 0},
                                           AbsoluteCase{"ExtremeValues", 2147483647,
                                                        -2147483647 - 1, 1, 65535}),
                         [](const auto& info) { return info.param.name; });

TEST(MoveTargets, SaturateAndStayOnTheDisplay) {
  EXPECT_EQ(offset_point({10, 20}, 5, -30), (Point{15, -10}));
  EXPECT_EQ(offset_point({2147483600, -2147483600}, 100, -100),
            (Point{2147483647, -2147483647 - 1}));
  const Rect rightmost{1920, 0, 3840, 1080};
  EXPECT_EQ(clamp_into({3839 + 50, 500}, rightmost), (Point{3839, 500}));
  EXPECT_EQ(clamp_into({1000, -3}, rightmost), (Point{1920, 0}));
  EXPECT_EQ(clamp_into({5, 5}, Rect{0, 0, 0, 0}), (Point{0, 0}));
}

}  // namespace
}  // namespace velkaro::core::platform::windows
