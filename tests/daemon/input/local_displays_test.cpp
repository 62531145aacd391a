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

}  // namespace
}  // namespace velkaro::daemon::input
