#include "core/platform/windows/hid_table.hpp"

#include <set>

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

struct HookedKeyCase {
  std::string name;
  std::uint32_t scan_code;
  bool extended;
  std::uint32_t scancode;
  std::optional<std::uint16_t> usage;
};

class HookedKeys : public ::testing::TestWithParam<HookedKeyCase> {};

TEST_P(HookedKeys, ReportTheExtendedScanCodeAndItsUsage) {
  const auto& c = GetParam();
  const auto scancode = hooked_scancode(c.scan_code, c.extended);
  EXPECT_EQ(scancode, c.scancode);
  EXPECT_EQ(usage_for_scancode(scancode), c.usage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookedKeys,
    ::testing::Values(HookedKeyCase{"A", 0x1E, false, 0x1E, 0x04},
                      HookedKeyCase{"LeftCtrl", 0x1D, false, 0x1D, 0xE0},
                      HookedKeyCase{"RightCtrl", 0x1D, true, 0xE01D, 0xE4},
                      HookedKeyCase{"KeypadEnter", 0x1C, true, 0xE01C, 0x58},
                      HookedKeyCase{"Enter", 0x1C, false, 0x1C, 0x28},
                      HookedKeyCase{"NumLock", 0x45, true, 0xE045, 0x53},
                      HookedKeyCase{"PauseHasNone", 0x45, false, 0x45, std::nullopt},
                      HookedKeyCase{"RightWin", 0x5C, true, 0xE05C, 0xE7},
                      HookedKeyCase{"UnknownExtended", 0x01, true, 0xE001, std::nullopt},
                      HookedKeyCase{"TopOfRangeDoesNotWrap", 0xFFFFF000u, true, 0xFFFFFFFFu,
                                    std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct UsageCase {
  std::string name;
  std::uint16_t usage;
  std::optional<std::uint32_t> scancode;
};

class Usages : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usages, MapToTheirScanCodes) {
  EXPECT_EQ(scancode_for_usage(GetParam().usage), GetParam().scancode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usages,
    ::testing::Values(
        UsageCase{"A", 0x04, 0x1E}, UsageCase{"One", 0x1E, 0x02}, UsageCase{"Escape", 0x29, 0x01},
        UsageCase{"F12", 0x45, 0x58}, UsageCase{"PrintScreen", 0x46, 0xE037},
        UsageCase{"F24", 0x73, 0x76}, UsageCase{"RightGui", 0xE7, 0xE05C},
        UsageCase{"NonUsHash", 0x32, std::nullopt}, UsageCase{"Pause", 0x48, std::nullopt},
        UsageCase{"Power", 0x66, std::nullopt}, UsageCase{"KeypadEqual", 0x67, std::nullopt},
        UsageCase{"Execute", 0x74, std::nullopt}, UsageCase{"Reserved", 0x00, std::nullopt},
        UsageCase{"PastModifiers", 0xE8, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Every usage the table knows comes back from its scan code, and no scan
// code belongs to two usages.
TEST(HidTable, IsOneToOne) {
  std::set<std::uint32_t> scancodes;
  int rows = 0;
  for (std::uint32_t usage = 0; usage <= 0xFFFF; ++usage) {
    const auto scancode = scancode_for_usage(static_cast<std::uint16_t>(usage));
    if (!scancode) continue;
    ++rows;
    EXPECT_TRUE(scancodes.insert(*scancode).second) << "scan code twice: " << *scancode;
    EXPECT_EQ(usage_for_scancode(*scancode), usage);
  }
  EXPECT_EQ(rows, 116);
}

}  // namespace
}  // namespace velkaro::core::platform::windows
