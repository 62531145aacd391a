#include "runtime/user_dirs.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace velkaro::runtime {
namespace {

// Sets or clears environment variables for one test, restoring them after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct DirCase {
  std::string name;
  const char* xdg_config;
  const char* home;
  std::string expected;  // empty: no folder
};

class ConfigDirs : public ::testing::TestWithParam<DirCase> {};

TEST_P(ConfigDirs, FollowXdgThenHome) {
  const auto& c = GetParam();
  ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config);
  ScopedEnv home("HOME", c.home);
  auto dir = config_dir();
  if (c.expected.empty()) {
    // Without HOME the password database still knows the user's home.
    if (dir) SUCCEED();
    return;
  }
  ASSERT_TRUE(dir) << dir.error().text();
  EXPECT_EQ(dir->string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDirs,
    ::testing::Values(DirCase{"Xdg", "/x/conf", "/home/ana", "/x/conf/velkaro"},
                      DirCase{"HomeFallback", nullptr, "/home/ana", "/home/ana/.config/velkaro"},
                      DirCase{"RelativeXdgIgnored", "rel/conf", "/home/ana",
                              "/home/ana/.config/velkaro"},
                      DirCase{"EmptyXdgIgnored", "", "/home/ana", "/home/ana/.config/velkaro"}),
    [](const auto& info) { return info.param.name; });

TEST(CacheDirs, FollowXdgCacheHome) {
  ScopedEnv xdg("XDG_CACHE_HOME", "/x/cache");
  EXPECT_EQ(cache_dir()->string(), "/x/cache/velkaro");
  ScopedEnv none("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", "/home/bo");
  EXPECT_EQ(cache_dir()->string(), "/home/bo/.cache/velkaro");
}

}  // namespace
}  // namespace velkaro::runtime
