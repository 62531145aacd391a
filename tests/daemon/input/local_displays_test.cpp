#include "daemon/input/local_displays.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace velkaro::daemon::input {
namespace {

using core::platform::PlatformMonitor;

TEST(LocalDisplaysTest, AnEnumerationErrorListsNoDisplays) {
  fakes::ScriptedEnumerator e({fail(core::platform::platform_error("DISPLAY is not set"))});
  EXPECT_TRUE(list_local_displays(&e).empty());
  EXPECT_TRUE(list_local_displays(nullptr).empty());
}

TEST(LocalDisplaysTest, AScaleThatIsNotANumberBecomesOne) {
  PlatformMonitor m{"a", "a", "a", std::numeric_limits<double>::quiet_NaN(), 0, 0, 10, 10, true};
  fakes::ScriptedEnumerator e({std::vector<PlatformMonitor>{m}});
  const auto listed = list_local_displays(&e);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].scale, 1.0);
}

// One listing for the display check: a fresh enumerator each time, whose
// failure or the listing's is passed on unchanged.
struct OnceCase {
  std::string name;
  bool factory_fails;
  fakes::ScriptedEnumerator::Answer answer;
  Result<std::vector<PlatformMonitor>> expected;
};
class ListDisplaysOnce : public testing::TestWithParam<OnceCase> {};

TEST_P(ListDisplaysOnce, PassesErrorsOnAndCleansScales) {
  const auto& c = GetParam();
  int made = 0;
  MonitorEnumeratorFactory factory =
      [&]() -> Result<std::unique_ptr<core::platform::MonitorEnumerator>> {
    ++made;
    if (c.factory_fails) return fail(core::platform::platform_error("cannot open display"));
    return std::make_unique<fakes::ScriptedEnumerator>(std::deque{c.answer});
  };
  EXPECT_EQ(list_displays_once(factory), c.expected);
  EXPECT_EQ(list_displays_once(factory), c.expected);
  EXPECT_EQ(made, 2);
}

PlatformMonitor display(double scale) {
  return {"DP-1", "DP-1", std::nullopt, scale, 0, 0, 800, 600, true};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListDisplaysOnce,
    testing::Values(
        OnceCase{"FactoryFails", true, std::vector<PlatformMonitor>{},
                 fail(core::platform::platform_error("cannot open display"))},
        OnceCase{"ListingFails", false, fail(core::platform::platform_error("no RandR")),
                 fail(core::platform::platform_error("no RandR"))},
        OnceCase{"Empty", false, std::vector<PlatformMonitor>{}, std::vector<PlatformMonitor>{}},
        OnceCase{"ScaleKept", false, std::vector{display(1.5)}, std::vector{display(1.5)}},
        OnceCase{"NotANumberBecomesOne", false,
                 std::vector{display(std::numeric_limits<double>::quiet_NaN())},
                 std::vector{display(1.0)}},
        OnceCase{"InfinityBecomesOne", false,
                 std::vector{display(std::numeric_limits<double>::infinity())},
                 std::vector{display(1.0)}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon::input
