#include "daemon/input/client_injector.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace velkaro::daemon::input {
namespace {

using core::InputEvent;
using core::KeyDown;
using core::KeyUp;
using core::MouseButton;
using core::MouseButtonDown;
using core::MouseButtonUp;
using core::Scroll;

InputEvent down(std::uint32_t scan) { return KeyDown{scan, static_cast<std::uint16_t>(scan + 1)}; }
InputEvent up(std::uint32_t scan) { return KeyUp{scan, static_cast<std::uint16_t>(scan + 1)}; }

class ClientInjectorTest : public testing::Test {
 protected:
  std::shared_ptr<fakes::InjectorLog> log_ = std::make_shared<fakes::InjectorLog>();
  std::optional<ClientInjector> injector_{std::in_place,
                                          std::make_unique<fakes::RecordingInjector>(log_)};
};

TEST_F(ClientInjectorTest, ReleasesButtonsThenKeysMostRecentFirst) {
  for (auto e :
       {down(0x1E), down(0x30), down(0x2E), InputEvent(MouseButtonDown{MouseButton::left()})})
    ASSERT_TRUE(injector_->inject_tracked(e));
  log_->injected.clear();
  injector_->release_held_input();
  EXPECT_EQ(log_->injected, (std::vector<InputEvent>{MouseButtonUp{MouseButton::left()}, up(0x2E),
                                                     up(0x30), up(0x1E)}));
  EXPECT_TRUE(injector_->held().keys.empty());
  EXPECT_TRUE(injector_->held().buttons.empty());
}

TEST_F(ClientInjectorTest, DroppingItReleasesWhatIsHeldThenShowsAHiddenCursor) {
  ASSERT_TRUE(injector_->inject_tracked(down(0x1E)));
  injector_->cursor_hidden = true;
  log_->calls.clear();
  injector_.reset();
  EXPECT_EQ(log_->calls, (std::vector<std::string>{"inject", "show"}));
  EXPECT_EQ(log_->injected.back(), up(0x1E));
}

TEST_F(ClientInjectorTest, AFailedReleaseDoesNotStopTheOthers) {
  ASSERT_TRUE(injector_->inject_tracked(down(1)));
  ASSERT_TRUE(injector_->inject_tracked(down(2)));
  log_->fail_injection = true;
  log_->calls.clear();
  injector_->release_held_input();
  EXPECT_EQ(log_->calls.size(), 2u);
}

TEST_F(ClientInjectorTest, TrackingStaysWhenInjectionFails) {
  log_->fail_injection = true;
  EXPECT_FALSE(injector_->inject_tracked(down(1)));
  EXPECT_TRUE(injector_->is_held_input(up(1)));
}

struct HeldCase {
  std::string name;
  std::vector<InputEvent> pressed;
  InputEvent probe;
  bool held;
  std::size_t keys_after;  // after tracking `pressed`
};
class HeldInputTest : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldInputTest, KnowsWhichReleasesBelongToItsPresses) {
  const auto& c = GetParam();
  HeldInput held;
  for (const auto& e : c.pressed) track_held_input(held, e);
  EXPECT_EQ(held.keys.size(), c.keys_after);
  EXPECT_EQ(is_held_input(held, c.probe), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldInputTest,
    testing::Values(HeldCase{"RepeatIsHeldOnce", {down(1), down(1)}, up(1), true, 1},
                    HeldCase{"ReleasedKeyIsGone", {down(1), down(1), up(1)}, up(1), false, 0},
                    HeldCase{"OtherButtonsCompareNumbers",
                             {MouseButtonDown{MouseButton::other(4)}},
                             MouseButtonUp{MouseButton::other(5)},
                             false,
                             0},
                    HeldCase{"SameOtherButton",
                             {MouseButtonDown{MouseButton::other(4)}},
                             MouseButtonUp{MouseButton::other(4)},
                             true,
                             0},
                    HeldCase{"PressIsNeverARelease", {down(1)}, down(1), false, 1},
                    HeldCase{"ScrollIsNeverHeld", {down(1)}, Scroll{0, 1}, false, 1},
                    HeldCase{"NeverPressedKey", {}, up(9), false, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon::input
