#include "core/shortcuts/shortcut.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace velkaro::core {
namespace {

constexpr std::uint8_t kCtrlAlt = kModifierCtrl | kModifierAlt;
constexpr std::uint8_t kAll = kModifierCtrl | kModifierAlt | kModifierShift | kModifierWin;

const std::string kTypesTextRefusal =
    "A shortcut ends in a key that types nothing, such as Esc or F5.";
const std::string kNeedsModifierRefusal =
    "Only Scroll Lock and F13 to F24 work alone; other keys need Win, Ctrl, Alt or Shift with "
    "them.";

struct ShortcutCase {
  std::string name;
  Shortcut shortcut;
  ShortcutKeyClass key_class;
  std::string label;
  friend void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }
};

class ShortcutKeyTest : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ShortcutKeyTest, ClassifiesAndLabelsTheKey) {
  const auto& c = GetParam();
  EXPECT_EQ(shortcut_key_class(c.shortcut), c.key_class);
  EXPECT_EQ(shortcut_label(c.shortcut), c.label);
  const std::string refusal = c.key_class == ShortcutKeyClass::kTypesText ? kTypesTextRefusal
                              : c.key_class == ShortcutKeyClass::kNeedsModifier
                                  ? kNeedsModifierRefusal
                                  : "";
  EXPECT_EQ(ShortcutError{c.key_class}.display(), refusal);
}

using K = ShortcutKeyClass;
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutKeyTest,
    ::testing::Values(
        ShortcutCase{"DefaultBack", kDefaultBackShortcut, K::kAllowed, "Ctrl+Alt+Esc"},
        ShortcutCase{"DefaultKeep", kDefaultKeepShortcut, K::kAllowed, "Ctrl+Alt+Shift+Esc"},
        ShortcutCase{"EveryModifier", {kUsageEsc, kAll}, K::kAllowed, "Win+Ctrl+Alt+Shift+Esc"},
        ShortcutCase{"EscAlone", {kUsageEsc, 0}, K::kNeedsModifier, "Esc"},
        ShortcutCase{"F1WithWin", {58, kModifierWin}, K::kAllowed, "Win+F1"},
        ShortcutCase{"F12Alone", {69, 0}, K::kNeedsModifier, "F12"},
        ShortcutCase{"ScrollLockAlone", {71, 0}, K::kAllowed, "Scroll Lock"},
        ShortcutCase{"PauseEvenWithModifiers", {72, kCtrlAlt}, K::kTypesText, "Ctrl+Alt+key 0x48"},
        ShortcutCase{"Insert", {73, kModifierShift}, K::kAllowed, "Shift+Insert"},
        ShortcutCase{"HomeAlone", {74, 0}, K::kNeedsModifier, "Home"},
        ShortcutCase{"PageUp", {75, kModifierAlt}, K::kAllowed, "Alt+Page Up"},
        ShortcutCase{"Delete", {76, kModifierCtrl}, K::kAllowed, "Ctrl+Delete"},
        ShortcutCase{"End", {77, kModifierCtrl}, K::kAllowed, "Ctrl+End"},
        ShortcutCase{"PageDown", {78, kModifierCtrl}, K::kAllowed, "Ctrl+Page Down"},
        ShortcutCase{"RightArrow", {79, kModifierCtrl}, K::kAllowed, "Ctrl+Right Arrow"},
        ShortcutCase{"LeftArrow", {80, kModifierCtrl}, K::kAllowed, "Ctrl+Left Arrow"},
        ShortcutCase{"DownArrow", {81, kModifierCtrl}, K::kAllowed, "Ctrl+Down Arrow"},
        ShortcutCase{"UpArrowAlone", {82, 0}, K::kNeedsModifier, "Up Arrow"},
        ShortcutCase{"F13Alone", {104, 0}, K::kAllowed, "F13"},
        ShortcutCase{"F24Alone", {115, 0}, K::kAllowed, "F24"},
        ShortcutCase{"PastF24", {116, kModifierCtrl}, K::kTypesText, "Ctrl+key 0x74"},
        ShortcutCase{"LetterAWithCtrl", {kUsageA, kModifierCtrl}, K::kTypesText, "Ctrl+key 0x04"},
        ShortcutCase{"BeforeF1", {57, kModifierCtrl}, K::kTypesText, "Ctrl+key 0x39"},
        ShortcutCase{
            "ModifierKeyItself", {kUsageLeftCtrl, kModifierAlt}, K::kTypesText, "Alt+key 0xe0"},
        ShortcutCase{"WideUsage", {256, 0}, K::kTypesText, "key 0x100"},
        ShortcutCase{"LargestUsage", {0xffff, 0}, K::kTypesText, "key 0xffff"},
        ShortcutCase{"UnknownBitsAddNoLabel", {kUsageEsc, 0xf0}, K::kAllowed, "Esc"}),
    [](const auto& info) { return info.param.name; });

struct NamesCase {
  std::string name;
  std::vector<std::string> names;
  std::uint8_t start;
  std::optional<std::uint8_t> bits;
  std::string error;
  friend void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }
};

class ModifierNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ModifierNamesTest, AddsKnownNamesAndStopsAtTheFirstUnknown) {
  const auto& c = GetParam();
  auto bits = modifiers_from_names(c.names, c.start);
  if (c.bits) {
    ASSERT_TRUE(bits.has_value()) << bits.error().text();
    EXPECT_EQ(*bits, *c.bits);
  } else {
    ASSERT_FALSE(bits.has_value());
    EXPECT_EQ(bits.error().text(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModifierNamesTest,
    ::testing::Values(NamesCase{"TwiceDoesNoHarm", {"ctrl", "ctrl", "alt"}, 0, 3, ""},
                      NamesCase{"AllFour", {"meta", "shift", "alt", "ctrl"}, 0, 15, ""},
                      NamesCase{"KeepsStartingBits", {"shift"}, 8, 12, ""},
                      NamesCase{"NoNames", {}, 5, 5, ""},
                      NamesCase{"CaseSensitive", {"ctrl", "Ctrl"}, 0, {}, "Unknown modifier Ctrl"},
                      NamesCase{"WholeTextOnly", {"ctrl "}, 0, {}, "Unknown modifier ctrl "},
                      NamesCase{"Empty", {"alt", ""}, 0, {}, "Unknown modifier "},
                      NamesCase{
                          "FirstUnknownWins", {"win", "super"}, 0, {}, "Unknown modifier win"}),
    [](const auto& info) { return info.param.name; });

TEST(ModifierNameTest, NamesEachBitAsTheSettingsDo) {
  EXPECT_EQ(modifier_name(kModifierCtrl), "ctrl");
  EXPECT_EQ(modifier_name(kModifierAlt), "alt");
  EXPECT_EQ(modifier_name(kModifierShift), "shift");
  EXPECT_EQ(modifier_name(kModifierWin), "meta");
  EXPECT_EQ(modifier_name(3), "");
}

}  // namespace
}  // namespace velkaro::core
