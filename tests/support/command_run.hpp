#pragma once

// Runs a shell command for a test and keeps what it printed (standard error
// joined to standard output) and how it exited.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace velkaro::testing {

struct CommandRun {
  int exit_code = -1;  // -1 when it did not start or did not exit normally
  std::string output;
};

inline CommandRun run_command(const std::string& command) {
  CommandRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace velkaro::testing
