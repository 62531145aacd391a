#include "core/platform/hid_table.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velkaro::core::platform {
namespace {

// Capture and injection on both platforms meet in this table: a usage, scan
// code or key code that appeared twice would turn one key into another.
TEST(HidTable, IsABijectionOverItsRows) {
  std::set<std::uint32_t> usages, scancodes, keycodes;
  for (const auto& k : hid_keys()) {
    EXPECT_TRUE(usages.insert(k.usage).second) << "usage " << k.usage;
    EXPECT_TRUE(scancodes.insert(k.scancode).second) << "scancode " << k.scancode;
    EXPECT_TRUE(keycodes.insert(k.x11_keycode).second) << "keycode " << int{k.x11_keycode};
    // Each lookup leads back to the same row.
    EXPECT_EQ(hid_key_by_usage(k.usage), k);
    EXPECT_EQ(hid_key_by_scancode(k.scancode), k);
    EXPECT_EQ(hid_key_by_x11_keycode(k.x11_keycode), k);
    // What the Windows injector sends is what the Windows hook reads back.
    const auto scan = windows_scan_code(k.scancode);
    EXPECT_EQ(hooked_scancode(scan.scan, scan.extended), k.scancode) << "usage " << k.usage;
  }
  EXPECT_EQ(usages.size(), 116u);
}

struct KeyCase {
  std::string name;
  std::uint16_t usage;
  std::optional<std::uint32_t> scancode;
  std::optional<std::uint8_t> keycode;
};
class HidKeyRows : public testing::TestWithParam<KeyCase> {};

TEST_P(HidKeyRows, MapUsageToScanCodeAndKeyCode) {
  const auto& c = GetParam();
  const auto key = hid_key_by_usage(c.usage);
  ASSERT_EQ(key.has_value(), c.scancode.has_value());
  if (!key) return;
  EXPECT_EQ(key->scancode, *c.scancode);
  EXPECT_EQ(key->x11_keycode, *c.keycode);
}

// X11 key codes are the evdev codes plus 8.
INSTANTIATE_TEST_SUITE_P(
    Rows, HidKeyRows,
    testing::Values(KeyCase{"LetterA", 0x04, 0x1E, 38}, KeyCase{"Digit1", 0x1E, 0x02, 10},
                    KeyCase{"Escape", 0x29, 0x01, 9}, KeyCase{"Enter", 0x28, 0x1C, 36},
                    KeyCase{"F12", 0x45, 0x58, 96}, KeyCase{"PrintScreen", 0x46, 0xE037, 107},
                    KeyCase{"NumLock", 0x53, 0xE045, 77}, KeyCase{"KeypadEnter", 0x58, 0xE01C, 104},
                    KeyCase{"RightArrow", 0x4F, 0xE04D, 114}, KeyCase{"F13", 0x68, 0x64, 191},
                    KeyCase{"F24", 0x73, 0x76, 202}, KeyCase{"RightControl", 0xE4, 0xE01D, 105},
                    KeyCase{"LeftGui", 0xE3, 0xE05B, 133}, KeyCase{"RightGui", 0xE7, 0xE05C, 134},
                    KeyCase{"Menu", 0x65, 0xE05D, 135},
                    KeyCase{"PauseHasNoRow", 0x48, std::nullopt, std::nullopt},
                    KeyCase{"NonUsHashHasNoRow", 0x32, std::nullopt, std::nullopt},
                    KeyCase{"PowerHasNoRow", 0x66, std::nullopt, std::nullopt},
                    KeyCase{"KeypadEqualHasNoRow", 0x67, std::nullopt, std::nullopt},
                    KeyCase{"ExecuteHasNoRow", 0x74, std::nullopt, std::nullopt},
                    KeyCase{"ReservedHasNoRow", 0x00, std::nullopt, std::nullopt},
                    KeyCase{"PastModifiersHasNoRow", 0xE8, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A Windows key event as the keyboard hook sees it: scan code and extended flag.
struct HookedKeyCase {
  std::string name;
  std::uint32_t scan_code;
  bool extended;
  std::uint32_t scancode;
  std::optional<std::uint16_t> usage;
};
class HookedKeys : public testing::TestWithParam<HookedKeyCase> {};

TEST_P(HookedKeys, ReportTheExtendedScanCodeAndItsUsage) {
  const auto& c = GetParam();
  const auto scancode = hooked_scancode(c.scan_code, c.extended);
  EXPECT_EQ(scancode, c.scancode);
  const auto key = hid_key_by_scancode(scancode);
  EXPECT_EQ(key ? std::optional<std::uint16_t>(key->usage) : std::nullopt, c.usage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookedKeys,
    testing::Values(HookedKeyCase{"A", 0x1E, false, 0x1E, 0x04},
                    HookedKeyCase{"LeftCtrl", 0x1D, false, 0x1D, 0xE0},
                    HookedKeyCase{"RightCtrl", 0x1D, true, 0xE01D, 0xE4},
                    HookedKeyCase{"KeypadEnter", 0x1C, true, 0xE01C, 0x58},
                    HookedKeyCase{"Enter", 0x1C, false, 0x1C, 0x28},
                    HookedKeyCase{"NumLock", 0x45, true, 0xE045, 0x53},
                    HookedKeyCase{"PauseHasNone", 0x45, false, 0x45, std::nullopt},
                    HookedKeyCase{"RightWin", 0x5C, true, 0xE05C, 0xE7},
                    HookedKeyCase{"UnknownExtended", 0x01, true, 0xE001, std::nullopt},
                    HookedKeyCase{"AboveSixteenBits", 0x1001E, false, 0x1001E, std::nullopt},
                    HookedKeyCase{"TopOfRangeDoesNotWrap", 0xFFFFF000u, true, 0xFFFFFFFFu,
                                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct SplitCase {
  std::string name;
  std::uint32_t scancode;
  WindowsScanCode windows;
};
class WindowsScanCodes : public testing::TestWithParam<SplitCase> {};

TEST_P(WindowsScanCodes, CarryTheLowByteAndTheExtendedFlag) {
  EXPECT_EQ(windows_scan_code(GetParam().scancode), GetParam().windows);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsScanCodes,
                         testing::Values(SplitCase{"Plain", 0x1E, {0x1E, false}},
                                         SplitCase{"Extended", 0xE01D, {0x1D, true}},
                                         SplitCase{"ExtendedPrintScreen", 0xE037, {0x37, true}},
                                         SplitCase{"F24", 0x76, {0x76, false}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform
