#include "core/platform/platform.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/pointer_keeping.hpp"
#include "core/platform/running_apps.hpp"
#include "fake_platform.hpp"

namespace velkaro::core::platform {
namespace {

using namespace std::chrono_literals;

TEST(HookShortcutWordTest, PacksUsageAndModifiersBehindTheTopBit) {
  EXPECT_EQ(hook_shortcut_word(std::nullopt), 0u);
  EXPECT_EQ(hook_shortcut_word(HookShortcut{0x04, 0x05}), 0x8005'0004u);
  EXPECT_EQ(hook_shortcut_of_word(0x8005'0004u), (HookShortcut{0x04, 0x05}));
  EXPECT_EQ(hook_shortcut_of_word(0x0005'0004u), std::nullopt);
}

TEST(CaptureQueueTest, ClosesWhenTheLastSenderIsGoneAfterItsItems) {
  auto [sender, receiver] = capture_queue();
  auto second = sender;
  ASSERT_TRUE(sender.send(Ended{}));
  sender.reset();
  std::optional<CapturedEvent> item;
  EXPECT_EQ(receiver.wait_for(0ms, item), CaptureReceiver::Wait::kItem);
  EXPECT_EQ(receiver.wait_for(0ms, item), CaptureReceiver::Wait::kTimedOut);
  second.reset();
  EXPECT_EQ(receiver.wait_for(0ms, item), CaptureReceiver::Wait::kClosed);
}

struct AppsCase {
  std::string name;
  std::vector<AppInfo> listed;
  std::vector<AppInfo> expected;
};
class RunningAppsTest : public testing::TestWithParam<AppsCase> {};

TEST_P(RunningAppsTest, FiltersThenSortsByLowerCasedName) {
  const auto& c = GetParam();
  std::set<std::string> seen;
  auto apps = filter_running_apps(c.listed, seen);
  sort_running_apps(apps);
  EXPECT_EQ(apps, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RunningAppsTest,
    testing::Values(AppsCase{"SortsIgnoringCase",
                             {{"beta", "beta"}, {"alpha tool", "alpha tool"}, {"Alpha", "Alpha"}},
                             {{"Alpha", "Alpha"}, {"alpha tool", "alpha tool"}, {"beta", "beta"}}},
                    AppsCase{"FirstWindowOfAnExecutableWins",
                             {{"tool", "First"}, {"tool", "Second"}},
                             {{"tool", "First"}}},
                    AppsCase{
                        "LeavesOwnProgramsOut",
                        {{"velkaro-desktop", "Velkaro"}, {"app.velkaro.x", "X"}, {"gimp", "GIMP"}},
                        {{"gimp", "GIMP"}}},
                    AppsCase{"EqualNamesKeepTheirOrder",
                             {{"b", "Same"}, {"a", "same"}},
                             {{"b", "Same"}, {"a", "same"}}}),
    [](const auto& info) { return info.param.name; });

TEST(AppOfExecutableTest, NamesAfterTheFileAndLowerCasesTheId) {
  EXPECT_EQ(app_of_executable("/opt/Tool/Tool.EXE"), (AppInfo{"tool.exe", "Tool"}));
  EXPECT_EQ(app_of_executable("/usr/bin/xterm"), (AppInfo{"xterm", "xterm"}));
  EXPECT_EQ(app_of_executable("/usr/bin/"), std::nullopt);
}

struct Listed {
  std::string id;
};

class PointerHeldCheckTest : public testing::Test {
 protected:
  fakes::WindowTable table_{{{1, {"game.exe", "Game"}}, {2, {"edit", "Edit"}}}, 1};
  PointerHeldCheck check_;
  const Instant t0_ = Instant{} + 10s;
  bool ask(const std::vector<Listed>& apps, Instant now) {
    return foreground_app_keeps_pointer(check_, apps, now,
                                        [this] { return table_.foreground_app(); });
  }
};

TEST_F(PointerHeldCheckTest, AnswersFromItsCacheFor250Ms) {
  const std::vector<Listed> apps{{"game.exe"}};
  EXPECT_TRUE(ask(apps, t0_));
  table_.foreground = 2;  // the game went away
  EXPECT_TRUE(ask(apps, t0_ + 100ms));
  EXPECT_FALSE(ask(apps, t0_ + 250ms));
  EXPECT_EQ(table_.lookups, 2);
}

TEST_F(PointerHeldCheckTest, AnEmptyListAnswersFalseWithoutLookingAndForgetsTheCache) {
  EXPECT_TRUE(ask({{"game.exe"}}, t0_));
  EXPECT_FALSE(ask({}, t0_ + 10ms));
  EXPECT_EQ(table_.lookups, 1);
  EXPECT_TRUE(ask({{"game.exe"}}, t0_ + 20ms));
  EXPECT_EQ(table_.lookups, 2);
}

TEST_F(PointerHeldCheckTest, IdsDifferingInCaseDoNotMatch) {
  EXPECT_FALSE(ask({{"Game.exe"}}, t0_));
}

struct DebounceCase {
  std::string name;
  std::vector<std::pair<int, bool>> samples;  // (ms, held)
  std::vector<HoldReport> expected;
};
class PointerHoldDebounceTest : public testing::TestWithParam<DebounceCase> {};

TEST_P(PointerHoldDebounceTest, ReportsAHoldOnceAfter100Ms) {
  const auto& c = GetParam();
  PointerHoldDebounce d;
  std::vector<HoldReport> got;
  for (auto [ms, held] : c.samples)
    got.push_back(pointer_hold_debounce(d, held, Instant{} + std::chrono::milliseconds(ms)));
  EXPECT_EQ(got, c.expected);
}

using enum HoldReport;
INSTANTIATE_TEST_SUITE_P(
    Samples, PointerHoldDebounceTest,
    testing::Values(
        DebounceCase{"HeldEvery50Ms",
                     {{0, true}, {50, true}, {100, true}, {150, true}, {200, false}, {250, false}},
                     {Unchanged, Unchanged, Held, Unchanged, Released, Unchanged}},
        DebounceCase{"SampledTooRarely",
                     {{0, true}, {150, true}, {300, true}, {450, true}},
                     {Unchanged, Unchanged, Unchanged, Unchanged}},
        DebounceCase{"Flickering",
                     {{0, true}, {50, false}, {100, true}, {150, true}},
                     {Unchanged, Unchanged, Unchanged, Unchanged}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform
