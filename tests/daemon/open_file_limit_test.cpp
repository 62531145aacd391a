#include "daemon/open_file_limit.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace velkaro::daemon {
namespace {

// Puts the limit back as it was, whatever the test did to it.
class OpenFileLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0); }
  void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  rlimit saved_{};
};

TEST_F(OpenFileLimitTest, TheSoftLimitBecomesTheHardLimit) {
  rlimit low = saved_;
  if (low.rlim_max < 64) GTEST_SKIP() << "the hard limit is too low to lower the soft one";
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  auto raised = raise_open_file_limit();
  ASSERT_TRUE(raised) << raised.error().text();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, saved_.rlim_max);
  EXPECT_EQ(now.rlim_max, saved_.rlim_max) << "the hard limit stays";
  EXPECT_EQ(*raised, static_cast<std::uint64_t>(saved_.rlim_max));

  // A second call finds nothing to do and gives the same limit.
  auto again = raise_open_file_limit();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *raised);
}

}  // namespace
}  // namespace velkaro::daemon
