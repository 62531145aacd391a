// The desktop program itself, velkaro-ui as built, under a private Xvfb and
// session bus in a network of its own, where the daemon it starts beside it
// meets no other: it maps its one window, a second launch hands over and
// exits 0, and SIGTERM ends it with 0.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

extern char** environ;

namespace velkaro::tests {
namespace {

using namespace std::chrono_literals;

std::string program() { return build_paths::binary_dir() + "/src/ui/velkaro-ui"; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ids of the mapped windows titled exactly "Velkaro".
std::vector<std::string> velkaro_windows() {
  const auto run = testing::run_command("xdotool search --onlyvisible --name '^Velkaro$'");
  std::vector<std::string> ids;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

// Every process left to this one: the daemon the program started and
// WebKit's processes outlive it and come here, since this process reaps
// its orphans.
void end_children() {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::istringstream pids(read_text(task.path() / "children"));
    for (pid_t pid = 0; pids >> pid;) children.push_back(pid);
  }
  for (const pid_t pid : children) kill(pid, SIGTERM);
  for (const pid_t pid : children) waitpid(pid, nullptr, 0);
}

TEST(Program, MapsItsWindowHandsOverASecondLaunchAndEndsOnSigterm) {
  ASSERT_TRUE(testing::enter_private_network());
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  testing::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // Xvfb draws without a GPU.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  auto xvfb = fakes::XvfbServer::start();
  ASSERT_NE(xvfb, nullptr);

  const auto log = home.path() / "first.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string path = program();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t first = -1;
  const int spawned = posix_spawn(&first, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << path;

  // The window, once the program has mapped it; a program that ends first
  // fails the test with what it printed.
  int status = 0;
  bool ended = false;
  while (velkaro_windows().empty()) {
    if (waitpid(first, &status, WNOHANG) == first) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  if (!ended) {
    EXPECT_EQ(velkaro_windows().size(), 1u);
    const auto second = testing::run_command(path);
    EXPECT_EQ(second.exit_code, 0) << second.output;
    // The second launch showed the first one's window and made none.
    EXPECT_EQ(velkaro_windows().size(), 1u);

    kill(first, SIGTERM);
    ASSERT_EQ(waitpid(first, &status, 0), first);
  }
  EXPECT_FALSE(ended) << read_text(log);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << read_text(log);
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(log);

  xvfb.reset();
  end_children();
}

}  // namespace
}  // namespace velkaro::tests
