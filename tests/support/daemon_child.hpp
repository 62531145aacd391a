#pragma once

// Starts the daemon program as a child process for a test, with a home folder
// of the test's own and its output streams in files, and waits for its end.
// A test that starts daemons first enters a private network (see
// private_network.hpp), so that their discovery never reaches a real network.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"

namespace velkaro::testing {

inline const std::string& daemon_program() {
  static const std::string path = build_paths::binary_dir() + "/src/daemon/velkaro-daemon";
  return path;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether the daemon child may use the X display of the test's environment.
// Only the tests of the X11 layer, which run their own Xvfb, give it one: any
// other daemon would capture the desktop of whoever runs the tests.
enum class ChildDisplay { kNone, kInherit };

// Starts the daemon with HOME set to `home` and no XDG_CONFIG_HOME, standard
// output to `out` and standard error to `err`.
inline pid_t start_daemon_child(const std::vector<std::string>& args,
                                const std::filesystem::path& home, const std::filesystem::path& out,
                                const std::filesystem::path& err,
                                ChildDisplay display = ChildDisplay::kNone) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    if (display == ChildDisplay::kNone) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
    }
    ::unsetenv("VELKARO_LOG");
    ::setenv("NO_COLOR", "1", 1);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(daemon_program().c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(daemon_program().c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// How a child ended: its exit code, or the signal that ended it.
struct ChildEnd {
  std::optional<int> exit_code;
  std::optional<int> signal;
};

inline ChildEnd wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  return {};
}

// Waits up to `limit` for `path` to hold `needle`.
inline bool wait_for_text(const std::filesystem::path& path, const std::string& needle,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_text(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace velkaro::testing
