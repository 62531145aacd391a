#include "core/platform/hid_x11_keys.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velkaro::core::platform {
namespace {

TEST(HidX11KeysTest, EveryUsageScanCodeAndKeyCodeAppearsOnce) {
  std::set<std::uint32_t> usages, scancodes, keycodes;
  for (const auto& k : hid_x11_keys()) {
    EXPECT_TRUE(usages.insert(k.usage).second) << "usage " << k.usage;
    EXPECT_TRUE(scancodes.insert(k.scancode).second) << "scancode " << k.scancode;
    EXPECT_TRUE(keycodes.insert(k.x11_keycode).second) << "keycode " << int{k.x11_keycode};
    // Each lookup leads back to the same row.
    EXPECT_EQ(hid_key_by_usage(k.usage), k);
    EXPECT_EQ(hid_key_by_scancode(k.scancode), k);
    EXPECT_EQ(hid_key_by_x11_keycode(k.x11_keycode), k);
  }
  EXPECT_EQ(usages.size(), 116u);
}

struct KeyCase {
  std::string name;
  std::uint16_t usage;
  std::optional<std::uint32_t> scancode;
  std::optional<std::uint8_t> keycode;
};
class HidKeyRowTest : public testing::TestWithParam<KeyCase> {};

TEST_P(HidKeyRowTest, MapsUsageToScanCodeAndKeyCode) {
  const auto& c = GetParam();
  const auto key = hid_key_by_usage(c.usage);
  ASSERT_EQ(key.has_value(), c.scancode.has_value());
  if (!key) return;
  EXPECT_EQ(key->scancode, *c.scancode);
  EXPECT_EQ(key->x11_keycode, *c.keycode);
}

// X11 key codes are the evdev codes plus 8.
INSTANTIATE_TEST_SUITE_P(
    Rows, HidKeyRowTest,
    testing::Values(KeyCase{"LetterA", 0x04, 0x1E, 38}, KeyCase{"Digit1", 0x1E, 0x02, 10},
                    KeyCase{"Enter", 0x28, 0x1C, 36}, KeyCase{"F12", 0x45, 0x58, 96},
                    KeyCase{"NumLock", 0x53, 0xE045, 77}, KeyCase{"KeypadEnter", 0x58, 0xE01C, 104},
                    KeyCase{"RightArrow", 0x4F, 0xE04D, 114}, KeyCase{"F13", 0x68, 0x64, 191},
                    KeyCase{"F24", 0x73, 0x76, 202}, KeyCase{"RightControl", 0xE4, 0xE01D, 105},
                    KeyCase{"LeftGui", 0xE3, 0xE05B, 133}, KeyCase{"Menu", 0x65, 0xE05D, 135},
                    KeyCase{"PauseHasNoRow", 0x48, std::nullopt, std::nullopt},
                    KeyCase{"NonUsHashHasNoRow", 0x32, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform
