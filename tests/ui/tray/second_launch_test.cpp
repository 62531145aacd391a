// The program's side of the one-program-per-user guard, over a real socket
// in a temporary folder: a later launch reaches the tray only once it
// exists, on the shell's main thread.

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "temp_dir.hpp"
#include "tray_fixture.hpp"
#include "ui/second_launch.hpp"

namespace velkaro::ui {
namespace {

// A shell whose main thread is the test's: tasks wait until the test runs
// them, as they wait for a real shell's loop.
class QueuedMainThread : public testing::FakeShell {
 public:
  Result<void> run_on_main_thread(std::move_only_function<void()> task) override {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    queued_.notify_all();
    return {};
  }

  // The tasks queued so far, once there is at least one or after a while.
  std::vector<std::move_only_function<void()>> take_tasks() {
    std::unique_lock lock(mu_);
    queued_.wait_for(lock, std::chrono::seconds(10), [this] { return !tasks_.empty(); });
    return std::exchange(tasks_, {});
  }

 private:
  std::mutex mu_;
  std::condition_variable queued_;
  std::vector<std::move_only_function<void()>> tasks_;
};

using SecondLaunch = tray::TrayFixture;

TEST_F(SecondLaunch, ReachesTheTrayOnlyOnceItExists) {
  testing::TempDir dir;
  SecondLaunchRelay relay;
  auto first = take_program_instance(dir.path(), {"velkaro-ui", "--background"}, relay);
  ASSERT_TRUE(first.guard) << first.failure;
  EXPECT_FALSE(first.exit_code);

  // Before the tray exists a launch is acknowledged, and dropped.
  SecondLaunchRelay unused;
  auto early = take_program_instance(dir.path(), {"velkaro-ui"}, unused);
  EXPECT_EQ(early.exit_code, 0);
  EXPECT_FALSE(early.guard);

  QueuedMainThread main_thread;
  const tray::TrayApp app = tray();
  relay.attach(main_thread, app);
  auto later = take_program_instance(dir.path(), {"velkaro-ui", "--background"}, unused);
  EXPECT_EQ(later.exit_code, 0);
  // The guard serves one launch after the other: the early one's call has
  // ended by the time the later one is queued.
  auto tasks = main_thread.take_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_FALSE(shell_.window_visible("main"));
  tasks.front()();
  EXPECT_TRUE(shell_.window_visible("main"));
  first.guard.reset();  // joins the guard's thread
}

TEST_F(SecondLaunch, WithoutAGuardTheProgramRunsAndSaysWhy) {
  testing::TempDir dir;
  // A file where the folder should be.
  { std::ofstream(dir.path() / "taken") << "x"; }
  SecondLaunchRelay relay;
  auto taken = take_program_instance(dir.path() / "taken", {"velkaro-ui"}, relay);
  EXPECT_FALSE(taken.guard);
  EXPECT_FALSE(taken.exit_code);
  EXPECT_FALSE(taken.failure.empty());
}

}  // namespace
}  // namespace velkaro::ui
