#include "core/shortcuts/shortcut_matcher.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <vector>

namespace velkaro::core {
namespace {

constexpr std::array kDefaults{kDefaultBackShortcut, kDefaultKeepShortcut};

KeyEvent down(KeyUsage u) { return {KeyEventKind::kKeyDown, u}; }
KeyEvent up(KeyUsage u) { return {KeyEventKind::kKeyUp, u}; }
KeyEvent other() { return {KeyEventKind::kOther, kUsageEsc}; }
KeyEvent down_without_usage() { return {KeyEventKind::kKeyDown, std::nullopt}; }

const ShortcutMatch kNone = ShortcutMatch::none();
const ShortcutMatch kSwallow = ShortcutMatch::swallow();
const ShortcutMatch kBack = ShortcutMatch::matched(0);
const ShortcutMatch kKeep = ShortcutMatch::matched(1);

struct Step {
  KeyEvent event;
  ShortcutMatch result;
};

struct SequenceCase {
  std::string name;
  std::vector<Step> steps;
  friend void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }
};

class ShortcutMatcherTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ShortcutMatcherTest, GivesEachEventsResultForTheDefaultPair) {
  ShortcutMatcher matcher;
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(match_shortcut(matcher, steps[i].event, kDefaults), steps[i].result)
        << "at event " << i;
  }
}

constexpr KeyUsage kEsc = kUsageEsc;
constexpr KeyUsage kLCtrl = kUsageLeftCtrl;
constexpr KeyUsage kRCtrl = kUsageRightCtrl;
constexpr KeyUsage kLAlt = kUsageLeftAlt;
constexpr KeyUsage kRAlt = kUsageRightAlt;
constexpr KeyUsage kLShift = kUsageLeftShift;
constexpr KeyUsage kRShift = kUsageRightShift;
constexpr KeyUsage kLWin = kUsageLeftGui;

INSTANTIATE_TEST_SUITE_P(
    Sequences, ShortcutMatcherTest,
    ::testing::Values(
        SequenceCase{"PressRepeatReleasePressAgain",
                     {{down(kLCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kEsc), kBack},
                      {down(kEsc), kSwallow},
                      {down(kEsc), kSwallow},
                      {up(kEsc), kSwallow},
                      {down(kEsc), kBack},
                      {up(kEsc), kSwallow},
                      {up(kEsc), kNone}}},
        SequenceCase{"KeepShortcutWithRightControl",
                     {{down(kRCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kLShift), kNone},
                      {down(kEsc), kKeep}}},
        SequenceCase{"RightModifiersCountLikeLeft",
                     {{down(kRCtrl), kNone}, {down(kRAlt), kNone}, {down(kEsc), kBack}}},
        SequenceCase{"LeftAndRightOfOneModifierAreOneBit",
                     {{down(kLCtrl), kNone},
                      {down(kRCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kEsc), kBack}}},
        SequenceCase{"ExtraModifierPreventsAMatch",
                     {{down(kLCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kLWin), kNone},
                      {down(kEsc), kNone},
                      {up(kEsc), kNone}}},
        SequenceCase{"MissingModifierPreventsAMatch", {{down(kLCtrl), kNone}, {down(kEsc), kNone}}},
        SequenceCase{"OtherKeysInBetweenDoNotDisturb",
                     {{down(kLCtrl), kNone},
                      {down(kUsageA), kNone},
                      {down(kLAlt), kNone},
                      {up(kUsageA), kNone},
                      {down(kEsc), kBack},
                      {down(kUsageA), kNone},
                      {up(kUsageA), kNone},
                      {up(kEsc), kSwallow}}},
        SequenceCase{"ModifierReleaseKeepsThePendingKey",
                     {{down(kLCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kEsc), kBack},
                      {up(kLAlt), kNone},
                      {up(kLCtrl), kNone},
                      {down(kEsc), kSwallow},
                      {up(kEsc), kSwallow},
                      {down(kEsc), kNone}}},
        SequenceCase{"ReleasedModifierNoLongerCounts",
                     {{down(kLCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kLShift), kNone},
                      {up(kLShift), kNone},
                      {down(kEsc), kBack}}},
        SequenceCase{"ReleaseOfOneSideLeavesTheOtherHeld",
                     {{down(kLShift), kNone},
                      {down(kRShift), kNone},
                      {up(kLShift), kNone},
                      {down(kLCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kEsc), kKeep}}},
        SequenceCase{"ReleaseOfAKeyNeverPressed", {{up(kEsc), kNone}, {up(kLCtrl), kNone}}},
        SequenceCase{"OtherEventsAndKeysWithoutUsageAreIgnored",
                     {{down(kLCtrl), kNone},
                      {down(kLAlt), kNone},
                      {down(kEsc), kBack},
                      {other(), kNone},
                      {down_without_usage(), kNone},
                      {up(kEsc), kSwallow}}}),
    [](const auto& info) { return info.param.name; });

TEST(ShortcutMatcherStateTest, SecondMatchReplacesThePendingKey) {
  const std::array list{Shortcut{kUsageEsc, kModifierCtrl}, Shortcut{71, kModifierCtrl}};
  ShortcutMatcher matcher;
  EXPECT_EQ(match_shortcut(matcher, down(kLCtrl), list), kNone);
  EXPECT_EQ(match_shortcut(matcher, down(kUsageEsc), list), ShortcutMatch::matched(0));
  EXPECT_EQ(match_shortcut(matcher, down(71), list), ShortcutMatch::matched(1));
  EXPECT_EQ(matcher.pending, std::optional<KeyUsage>(71));
  EXPECT_EQ(match_shortcut(matcher, up(kUsageEsc), list), kNone);
  EXPECT_EQ(match_shortcut(matcher, up(71), list), kSwallow);
  EXPECT_FALSE(matcher.pending.has_value());
}

TEST(ShortcutMatcherStateTest, FirstOfTwoEqualShortcutsWins) {
  const std::array list{kDefaultBackShortcut, kDefaultBackShortcut};
  ShortcutMatcher matcher;
  match_shortcut(matcher, down(kLCtrl), list);
  match_shortcut(matcher, down(kLAlt), list);
  EXPECT_EQ(match_shortcut(matcher, down(kUsageEsc), list), ShortcutMatch::matched(0));
  EXPECT_EQ(matcher.held_modifiers(), kModifierCtrl | kModifierAlt);
}

}  // namespace
}  // namespace velkaro::core
