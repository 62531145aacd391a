#include "core/platform/windows/monitor_record.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

// A fixed-size field as the system fills it: the text, then zero units.
std::u16string field(std::u16string_view text, std::size_t size) {
  std::u16string f(text);
  f.resize(size, u'\0');
  return f;
}

const std::u16string kDisplay1 = field(u"\\\\.\\DISPLAY1", 32);
const std::u16string kDisplay2 = field(u"\\\\.\\DISPLAY2", 32);
const std::u16string kInterface = field(u"\\\\?\\DISPLAY#DEL40A3#5&1a2b#0#{e6f07b5f}", 128);
const std::u16string kNoInterface = field(u"", 128);

struct MonitorCase {
  std::string name;
  MonitorFacts facts;
  PlatformMonitor expected;
};

class MonitorRecords : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorRecords, ComeFromTheSystemsFields) {
  EXPECT_EQ(monitor_record(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorRecords,
    ::testing::Values(
        MonitorCase{"PrimaryWithInterfacePath",
                    {kDisplay1, kInterface, {0, 0, 2560, 1440}, 96, true},
                    {"\\\\?\\DISPLAY#DEL40A3#5&1a2b#0#{e6f07b5f}", "DISPLAY1", "\\\\.\\DISPLAY1",
                     1.0, 0, 0, 2560, 1440, true}},
        MonitorCase{"LeftOfThePrimaryAt144Dpi",
                    {kDisplay2, kInterface, {-1920, 0, 0, 1080}, 144, false},
                    {"\\\\?\\DISPLAY#DEL40A3#5&1a2b#0#{e6f07b5f}", "DISPLAY2", "\\\\.\\DISPLAY2",
                     1.5, -1920, 0, 1920, 1080, false}},
        MonitorCase{"NoInterfaceNameTakesTheDeviceName",
                    {kDisplay2, kNoInterface, {1920, -200, 3200, 824}, 120, false},
                    {"\\\\.\\DISPLAY2", "DISPLAY2", "\\\\.\\DISPLAY2", 1.25, 1920, -200, 1280, 1024,
                     false}},
        MonitorCase{"FailedDeviceQueryTakesTheDeviceName",
                    {kDisplay1, std::nullopt, {0, 0, 800, 600}, std::nullopt, true},
                    {"\\\\.\\DISPLAY1", "DISPLAY1", "\\\\.\\DISPLAY1", 1.0, 0, 0, 800, 600, true}},
        MonitorCase{"ZeroDpiIsScaleOne",
                    {kDisplay1, kNoInterface, {0, 0, 800, 600}, 0, true},
                    {"\\\\.\\DISPLAY1", "DISPLAY1", "\\\\.\\DISPLAY1", 1.0, 0, 0, 800, 600, true}},
        MonitorCase{"ReversedRectangleHasNoSize",
                    {kDisplay1, kNoInterface, {100, 100, 50, 50}, 96, false},
                    {"\\\\.\\DISPLAY1", "DISPLAY1", "\\\\.\\DISPLAY1", 1.0, 100, 100, 0, 0, false}},
        MonitorCase{"ExtremeRectangleDoesNotOverflow",
                    {kDisplay1, kNoInterface, {-2147483647 - 1, 0, 2147483647, 1}, 96, false},
                    {"\\\\.\\DISPLAY1", "DISPLAY1", "\\\\.\\DISPLAY1", 1.0, -2147483647 - 1, 0,
                     4294967295u, 1, false}}),
    [](const auto& info) { return info.param.name; });

struct FieldCase {
  std::string name;
  std::u16string units;
  std::size_t max_units;
  std::string text;
};

class FieldTexts : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTexts, StopAtTheFirstZeroOrTheFieldsEnd) {
  EXPECT_EQ(field_text(GetParam().units, GetParam().max_units), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldTexts,
    ::testing::Values(FieldCase{"ZeroTerminated", std::u16string(u"AB\0CD", 5), 32, "AB"},
                      FieldCase{"FullFieldWithoutZero", std::u16string(40, u'x'), 32,
                                std::string(32, 'x')},
                      FieldCase{"LoneSurrogateReplaced",
                                std::u16string(u"A\xD800"
                                               u"B"),
                                32,
                                "A\xEF\xBF\xBD"
                                "B"},
                      FieldCase{"Empty", std::u16string(), 32, ""}),
    [](const auto& info) { return info.param.name; });

TEST(DisplayShortNameTest, RemovesEveryLeadingPrefixAndNothingElse) {
  EXPECT_EQ(display_short_name("\\\\.\\DISPLAY1"), "DISPLAY1");
  EXPECT_EQ(display_short_name("\\\\.\\\\\\.\\DISPLAY3"), "DISPLAY3");
  EXPECT_EQ(display_short_name("DISPLAY4\\\\.\\"), "DISPLAY4\\\\.\\");
}

TEST(ListedMonitorsTest, AnEmptyListIsTheNoDisplayError) {
  const auto none = listed_monitors({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Platform error: Windows lists no display");

  PlatformMonitor one;
  one.is_primary = true;
  const auto listed = listed_monitors({one});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

}  // namespace
}  // namespace velkaro::core::platform::windows
