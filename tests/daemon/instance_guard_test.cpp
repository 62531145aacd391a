#include "daemon/instance_guard.hpp"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velkaro::daemon {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(InstanceGuardTest, OneHolderAtATimeAndALeftoverFileIsRewritten) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "velkaro" / "daemon.lock";
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << "999999999 left behind"; }

  std::optional<InstanceOutcome> first(instance_guard_at(path, std::chrono::milliseconds(0)));
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*first));
  EXPECT_EQ(slurp(path), std::to_string(::getpid()));

  auto second = instance_guard_at(path, std::chrono::milliseconds(300));
  EXPECT_TRUE(std::holds_alternative<InstanceTaken>(second));

  first.reset();  // closing the file releases the lock
  auto third = instance_guard_at(path, std::chrono::milliseconds(0));
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(third));
}

TEST(InstanceGuardTest, AFolderThatCannotBeMadeFailsTheGuard) {
  velkaro::testing::TempDir dir;
  { std::ofstream(dir.path() / "velkaro") << "a file where the folder should be"; }
  auto outcome =
      instance_guard_at(dir.path() / "velkaro" / "daemon.lock", std::chrono::milliseconds(0));
  EXPECT_TRUE(std::holds_alternative<Error>(outcome));
}

}  // namespace
}  // namespace velkaro::daemon
