#include <gtest/gtest.h>

#include "runtime/user_dirs.hpp"

namespace velkaro::runtime {
namespace {

// Configuration roams with the user; the cache stays on this machine.
TEST(UserDirsWindows, ConfigIsRoamingAndCacheIsLocal) {
  auto config = config_dir();
  auto cache = cache_dir();
  ASSERT_TRUE(config) << config.error().text();
  ASSERT_TRUE(cache) << cache.error().text();
  EXPECT_TRUE(config->is_absolute());
  EXPECT_EQ(config->filename(), "velkaro");
  EXPECT_EQ(cache->filename(), "velkaro");
  EXPECT_EQ(config->parent_path().filename(), "Roaming");
  EXPECT_EQ(cache->parent_path().filename(), "Local");
}

}  // namespace
}  // namespace velkaro::runtime
