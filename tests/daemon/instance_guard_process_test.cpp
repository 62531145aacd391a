// The single-instance guard's end of leftover daemons, with real daemon
// processes: one that started before the lock holder is ended, one that
// started after it (and waits for the lock) is left to end at its own
// deadline.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/instance_guard.hpp"
#include "daemon/instance_guard_posix.hpp"
#include "daemon_child.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon {
namespace {

namespace fs = std::filesystem;
using velkaro::testing::read_text;
using velkaro::testing::wait_for_text;

// A forked copy of this test program that, once told, does what the lock
// holder does after taking the lock: ends the leftovers of `config_root`.
// Its start time is the moment of the fork.
class Holder {
 public:
  explicit Holder(const fs::path& config_root) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char go = 0;
      const bool told = ::read(fds[0], &go, 1) == 1;
      if (told) end_leftover_daemons(config_root);
      ::_exit(told ? 0 : 1);
    }
    ::close(fds[0]);
    go_ = fds[1];
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (go_ >= 0) ::close(go_);
    if (pid_ > 0) velkaro::testing::wait_child(pid_);
  }

  pid_t pid() const { return pid_; }

  // Runs the leftover step and waits until it is done.
  velkaro::testing::ChildEnd end_leftovers() {
    const char go = 1;
    if (::write(go_, &go, 1) != 1) return {};
    ::close(go_);
    go_ = -1;
    const auto end = velkaro::testing::wait_child(pid_);
    pid_ = -1;
    return end;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

class InstanceGuardProcessTest : public ::testing::Test {
 protected:
  velkaro::testing::TempDir home_;
  fs::path config_root_ = home_.path() / ".config";
  fs::path lock_path_ = config_root_ / "velkaro" / "daemon.lock";
  std::vector<pid_t> running_;

  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      velkaro::testing::wait_child(pid);
    }
  }

  pid_t start_daemon(const std::string& tag) {
    const pid_t pid = velkaro::testing::start_daemon_child({"--name", tag}, home_.path(), log(tag),
                                                           home_.path() / (tag + ".err"));
    running_.push_back(pid);
    return pid;
  }

  fs::path log(const std::string& tag) const { return home_.path() / (tag + ".out"); }

  velkaro::testing::ChildEnd wait_daemon(pid_t pid) {
    std::erase(running_, pid);
    return velkaro::testing::wait_child(pid);
  }
};

TEST_F(InstanceGuardProcessTest, EndsAnEarlierDaemonAndLeavesALaterOneToItsDeadline) {
  // A leftover that runs without the lock: its guard fails because a folder
  // stands where the lock file goes, and it goes on with its start-up.
  fs::create_directories(lock_path_);
  const pid_t earlier = start_daemon("earlier");
  ASSERT_TRUE(wait_for_text(log("earlier"), "Could not make sure that no other daemon runs"))
      << read_text(log("earlier"));
  fs::remove_all(lock_path_);

  // Start times count in clock ticks (10 ms), so the starts keep apart by
  // more than that.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Holder holder(config_root_);
  ASSERT_GT(holder.pid(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // This test holds the lock for the holder, so a daemon started now waits.
  std::optional<InstanceOutcome> lock(instance_guard_at(lock_path_, std::chrono::milliseconds(0)));
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*lock));
  const auto waiting_since = std::chrono::steady_clock::now();
  const pid_t later = start_daemon("later");
  ASSERT_TRUE(wait_for_text(log("later"), "Velkaro Daemon starting...")) << read_text(log("later"));

  const auto holder_end = holder.end_leftovers();
  EXPECT_EQ(holder_end.exit_code, 0);

  const auto earlier_end = wait_daemon(earlier);
  EXPECT_EQ(earlier_end.signal, SIGKILL) << "the leftover was not ended";

  const auto later_end = wait_daemon(later);
  EXPECT_EQ(later_end.exit_code, 0) << "signal " << later_end.signal.value_or(0);
  EXPECT_GE(std::chrono::steady_clock::now() - waiting_since, std::chrono::seconds(3))
      << "the waiting daemon did not wait for its deadline";
  EXPECT_NE(read_text(log("later"))
                .find("Another Velkaro daemon of this user is running; this one exits"),
            std::string::npos)
      << read_text(log("later"));
}

}  // namespace
}  // namespace velkaro::daemon
