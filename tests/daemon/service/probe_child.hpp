#pragma once
// What the server's process tests share: a peer-harness probe started as a
// child process, and reading the control connection until a line turns up.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "line_client.hpp"

namespace velkaro::testing {

inline const std::string& probe_program() {
  static const std::string path =
      velkaro::build_paths::binary_dir() + "/tools/peer-harness/peer-harness";
  return path;
}

// Starts `peer-harness <mode>` with `args` after the subcommand; its output
// and errors go to `out`. With `input`, its standard input is a pipe whose
// writing end is stored there; without, it reads nothing.
inline pid_t start_harness_child(const std::string& mode, const std::vector<std::string>& args,
                                 const std::filesystem::path& out, int* input = nullptr) {
  int pipe_ends[2] = {-1, -1};
  if (input && ::pipe(pipe_ends) != 0) return -1;
  std::vector<std::string> argv_text{probe_program(), mode};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = input ? pipe_ends[0] : ::open("/dev/null", O_RDONLY);
    if (input) ::close(pipe_ends[1]);
    ::dup2(o, 1);
    ::dup2(o, 2);
    ::dup2(in, 0);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(probe_program().c_str(), argv.data());
    ::_exit(127);
  }
  if (input) {
    ::close(pipe_ends[0]);
    *input = pid > 0 ? pipe_ends[1] : -1;
    if (pid <= 0) ::close(pipe_ends[1]);
  }
  return pid;
}

inline pid_t start_probe_child(const std::vector<std::string>& args,
                               const std::filesystem::path& out, int* input = nullptr) {
  return start_harness_child("probe", args, out, input);
}

// The next line of `control` that holds `text`, within 10 s; every line read
// is also kept in `seen`. Empty when none came or the connection closed.
inline std::string next_line_with(LineClient& control, const std::string& text,
                                  std::vector<std::string>& seen) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto read = control.read_line(1s);
    if (read.outcome == LineClient::Outcome::kClosed) break;
    if (read.outcome == LineClient::Outcome::kLine) {
      seen.push_back(read.line);
      if (read.line.find(text) != std::string::npos) return read.line;
    }
  }
  return {};
}

}  // namespace velkaro::testing
