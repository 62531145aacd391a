#pragma once

// velkaro-ctl as the process tests drive a daemon's IPC with: one request
// line on its standard input and what it printed, an answer polled until it
// holds a text, and `velkaro-ctl --events` as a child writing to a file.
// Every run takes the daemon's token from the HOME the test gives it.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "build_paths.hpp"
#include "daemon_child.hpp"

namespace velkaro::testing {

inline const std::string kCtlProgram =
    velkaro::build_paths::binary_dir() + "/tools/velkaro-ctl/velkaro-ctl";

// One IPC request line of `type`, with `fields` (",\"name\":value"...) after it.
inline std::string ctl_request(const std::string& type, const std::string& fields = "") {
  return "{\"kind\":\"request\",\"type\":\"" + type + "\"" + fields + "}\n";
}

// Runs velkaro-ctl with `input` on its standard input (through a file in
// `home`) and returns its standard output.
inline std::string run_ctl(const std::filesystem::path& home, const std::string& input) {
  const auto in = home / "ctl.in";
  std::ofstream(in, std::ios::binary) << input;
  const std::string command =
      "HOME='" + home.string() + "' '" + kCtlProgram + "' < '" + in.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char buf[4096];
  while (auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Asks `type` every `every` until the answer holds `text`, at most `limit`.
inline bool ctl_answer_holds(const std::filesystem::path& home, const std::string& type,
                             const std::string& text, std::chrono::milliseconds limit,
                             std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (run_ctl(home, ctl_request(type)).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(every);
  }
  return false;
}

// `velkaro-ctl --events` as a child, its output and errors in `out`; the
// caller ends it. The daemon only hands a connection the events published
// after it was accepted, so this returns once the child has its answer to a
// ping: every later event reaches `out` (or after `limit`, when the daemon
// does not answer; the caller's own waits then fail).
inline pid_t start_ctl_events(const std::filesystem::path& home, const std::filesystem::path& out,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto in = home / "events.in";
  std::ofstream(in, std::ios::binary) << ctl_request("ping");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(o, 2);
    ::execl(kCtlProgram.c_str(), kCtlProgram.c_str(), "--events", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) (void)wait_for_text(out, "\"type\":\"pong\"", limit);
  return pid;
}

}  // namespace velkaro::testing
