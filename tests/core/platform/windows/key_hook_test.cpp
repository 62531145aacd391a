#include "core/platform/windows/key_hook.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

constexpr std::uint32_t kVkA = 0x41;
constexpr std::uint32_t kScanA = 0x1E;
constexpr std::uint32_t kVkRightCtrl = 0xA3;

KeyHookEvent key(std::uint32_t message, std::uint32_t vk, std::uint32_t scan,
                 bool extended = false) {
  return {0, message, vk, scan, extended, 0};
}

// A sequence of events through one hook: each step gives the remote flag,
// whether the shortcut matched, the key's physical state and the expected
// action.
struct Step {
  KeyHookEvent event;
  bool remote;
  bool physically_down;
  KeyAction expected;
  bool shortcut = false;
};

struct SequenceCase {
  std::string name;
  std::vector<Step> steps;
};

class KeyHookSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeyHookSequences, TakeTheExpectedActions) {
  LocalKeyList keys;
  int i = 0;
  for (const auto& s : GetParam().steps) {
    const auto d = decide_key_event(s.event, s.remote, s.shortcut, s.physically_down, keys);
    EXPECT_EQ(d.action, s.expected) << "step " << i;
    ++i;
  }
}

const KeyHookEvent kADown = key(kMsgKeyDown, kVkA, kScanA);
const KeyHookEvent kAUp = key(kMsgKeyUp, kVkA, kScanA);

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyHookSequences,
    ::testing::Values(
        SequenceCase{"LocalPressRepeatRelease",
                     {{kADown, false, true, KeyAction::kReportPassed},
                      {kADown, false, true, KeyAction::kReportPassed},
                      {kAUp, false, false, KeyAction::kReportPassed}}},
        SequenceCase{"RemotePressAndRelease",
                     {{kADown, true, true, KeyAction::kReportWithheld},
                      {kAUp, true, false, KeyAction::kReportWithheld}}},
        // Held before going remote: repeats stay silent and the release goes
        // to the desktop that saw the press.
        SequenceCase{"HeldAcrossTheSwitch",
                     {{kADown, false, true, KeyAction::kReportPassed},
                      {kADown, true, true, KeyAction::kWithholdUnreported},
                      {kAUp, true, false, KeyAction::kPassUnreported},
                      {kADown, true, true, KeyAction::kReportWithheld}}},
        // The release went elsewhere; the next press is a new one.
        SequenceCase{"StaleEntryIsDropped",
                     {{kADown, false, true, KeyAction::kReportPassed},
                      {kADown, true, false, KeyAction::kReportWithheld},
                      {kAUp, true, false, KeyAction::kReportWithheld}}},
        SequenceCase{
            "WinReleasedWhileRemote",
            {{key(kMsgKeyDown, kVkLeftWin, 0x5B, true), false, true, KeyAction::kReportPassed},
             {key(kMsgKeyUp, kVkLeftWin, 0x5B, true), true, false, KeyAction::kReleaseHeldKey}}},
        SequenceCase{
            "AltReleasedWhileRemote",
            {{key(kMsgSysKeyDown, kVkLeftAlt, 0x38), false, true, KeyAction::kReportPassed},
             {key(kMsgSysKeyUp, kVkLeftAlt, 0x38), true, false, KeyAction::kReleaseHeldKey}}},
        SequenceCase{"ShortcutWhileLocalIsWithheld",
                     {{kADown, false, true, KeyAction::kReportWithheld, true},
                      {kADown, false, true, KeyAction::kReportWithheld, true},
                      {kAUp, false, false, KeyAction::kReportWithheld, true}}},
        SequenceCase{"ShortcutWhileRemoteTakesTheOrdinaryPath",
                     {{kADown, true, true, KeyAction::kReportWithheld, true}}},
        SequenceCase{"OtherMessagesPass",
                     {{key(0x102, kVkA, kScanA), true, true, KeyAction::kPassUnreported}}},
        SequenceCase{"NegativeCodePasses",
                     {{KeyHookEvent{-1, kMsgKeyDown, kVkA, kScanA, false, 0}, true, true,
                       KeyAction::kPassUnreported}}},
        SequenceCase{"OwnInjectionPasses",
                     {{KeyHookEvent{0, kMsgKeyUp, kVkA, kScanA, false, kInjectedInputMarker}, true,
                       false, KeyAction::kPassUnreported}}}),
    [](const auto& info) { return info.param.name; });

TEST(KeyHook, ReportsTheExtendedScanCodeAndUsage) {
  LocalKeyList keys;
  const auto d =
      decide_key_event(key(kMsgKeyDown, kVkRightCtrl, 0x1D, true), true, false, true, keys);
  EXPECT_EQ(d.action, KeyAction::kReportWithheld);
  EXPECT_TRUE(d.down);
  EXPECT_EQ(d.scancode, 0xE01Du);
  EXPECT_EQ(d.usage, 0xE4);
}

TEST(KeyHook, AWinReleaseWhileRemoteInjectsExactlyThreeMarkedInputs) {
  LocalKeyList keys;
  decide_key_event(key(kMsgKeyDown, kVkRightWin, 0x5C, true), false, false, true, keys);
  const auto d =
      decide_key_event(key(kMsgKeyUp, kVkRightWin, 0x5C, true), true, false, false, keys);
  ASSERT_EQ(d.action, KeyAction::kReleaseHeldKey);
  const std::array<KeyInput, 3> expected{{
      {kVkUnassigned, 0, false, false, kInjectedInputMarker},
      {kVkUnassigned, 0, true, false, kInjectedInputMarker},
      {kVkRightWin, 0x5C, true, true, kInjectedInputMarker},
  }};
  EXPECT_EQ(d.release, expected);
  EXPECT_TRUE(keys.keys().empty());
}

TEST(LocalKeyList, KeepsEachKeyOnceInPressOrder) {
  LocalKeyList keys;
  EXPECT_FALSE(keys.track(1, true, false, true));
  EXPECT_FALSE(keys.track(2, true, false, true));
  EXPECT_TRUE(keys.track(1, true, false, true));
  EXPECT_EQ(keys.keys(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(keys.track(1, false, false, false));
  EXPECT_FALSE(keys.track(1, false, false, false));
  EXPECT_EQ(keys.keys(), (std::vector<std::uint32_t>{2}));
}

}  // namespace
}  // namespace velkaro::core::platform::windows
