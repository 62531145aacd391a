#pragma once

// The system's handles inside a ChildProcess, for the files of this folder
// that work with them (the child process and job object code).

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

#include "ui/shell/child_process.hpp"

namespace velkaro::ui::shell {

#ifdef _WIN32
struct ChildProcess::Native {
  DWORD pid = 0;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;  // the main thread until it has been resumed
  HANDLE stdin_write = nullptr;
  ~Native() {
    // A child that nobody let run would wait for ever.
    if (thread) {
      ::ResumeThread(thread);
      ::CloseHandle(thread);
    }
    if (process) ::CloseHandle(process);
    if (stdin_write) ::CloseHandle(stdin_write);
  }
};
#else
struct ChildProcess::Native {
  pid_t pid = 0;
  int pidfd = -1;
  int stdin_fd = -1;  // the write end of the child's standard input
  ~Native() {
    if (pidfd >= 0) ::close(pidfd);
    if (stdin_fd >= 0) ::close(stdin_fd);
  }
};
#endif

}  // namespace velkaro::ui::shell
