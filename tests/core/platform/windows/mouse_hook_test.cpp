#include "core/platform/windows/mouse_hook.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

struct MouseMessageCase {
  std::string name;
  std::uint32_t message;
  std::uint32_t mouse_data;
  std::optional<InputEvent> event;
};

class MouseMessages : public ::testing::TestWithParam<MouseMessageCase> {};

TEST_P(MouseMessages, BecomeTheButtonOrWheelEventTheyStandFor) {
  EXPECT_EQ(mouse_hook_event(GetParam().message, GetParam().mouse_data), GetParam().event);
}

constexpr std::uint32_t high_word(std::int16_t v) {
  return std::uint32_t{static_cast<std::uint16_t>(v)} << 16;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouseMessages,
    ::testing::Values(
        MouseMessageCase{"LeftDown", 0x201, 0, MouseButtonDown{MouseButton::left()}},
        MouseMessageCase{"RightUp", 0x205, 0, MouseButtonUp{MouseButton::right()}},
        MouseMessageCase{"MiddleDown", 0x207, 0, MouseButtonDown{MouseButton::middle()}},
        MouseMessageCase{"FirstExtraIsBack", 0x20B, high_word(1),
                         MouseButtonDown{MouseButton::back()}},
        MouseMessageCase{"SecondExtraIsForward", 0x20C, high_word(2),
                         MouseButtonUp{MouseButton::forward()}},
        MouseMessageCase{"UnexpectedExtraIsForward", 0x20B, high_word(7),
                         MouseButtonDown{MouseButton::forward()}},
        MouseMessageCase{"WheelNotchForward", 0x20A, high_word(120), Scroll{0.0, 1.0}},
        MouseMessageCase{"WheelNotchBack", 0x20A, high_word(-120), Scroll{0.0, -1.0}},
        MouseMessageCase{"HighResolutionWheel", 0x20A, high_word(30), Scroll{0.0, 0.25}},
        MouseMessageCase{"HorizontalWheel", 0x20E, high_word(-240), Scroll{-2.0, 0.0}},
        MouseMessageCase{"MoveIsNoButton", 0x200, 0, std::nullopt},
        MouseMessageCase{"DoubleClickIgnored", 0x203, 0, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct RawCase {
  std::string name;
  RawMouseFacts raw;
  bool used;
};

class RawMotion : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawMotion, OnlyRelativeMotionOfARealMouseIsUsed) {
  EXPECT_EQ(is_user_relative_motion(GetParam().raw), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawMotion,
    ::testing::Values(RawCase{"Relative", {48, true, true, 0, 3, -2}, true},
                      RawCase{"ReadFailed", {0xFFFFFFFFu, true, true, 0, 3, -2}, false},
                      RawCase{"NothingRead", {0, true, true, 0, 3, -2}, false},
                      RawCase{"Keyboard", {48, false, true, 0, 3, -2}, false},
                      RawCase{"InjectedHasNoDevice", {48, true, false, 0, 3, -2}, false},
                      RawCase{"Absolute", {48, true, true, 1, 3, -2}, false},
                      RawCase{"NoMotion", {48, true, true, 0, 0, 0}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform::windows
