#pragma once

// Starts a private Xvfb server on a display number it picks itself for one
// test and points DISPLAY at it; stopping it (or the destructor) ends the
// server.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <X11/Xlib.h>

namespace velkaro::fakes {

class XvfbServer {
 public:
  // Null when no server could be started.
  static std::unique_ptr<XvfbServer> start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto server = std::unique_ptr<XvfbServer>(new XvfbServer());
      if (server->launch()) return server;
    }
    return nullptr;
  }

  ~XvfbServer() { stop(); }

  // Ends the server and waits for it.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  const std::string& display() const { return display_; }

 private:
  XvfbServer() = default;

  // Xvfb picks a free display number itself and writes it to our pipe once
  // it takes connections. A number picked here could be taken by another
  // test's server at the same moment, and a connection made to find out
  // whether ours is up could then reach theirs: both tests would share one
  // clipboard and one pointer.
  bool launch() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (pid_ == 0) {
      close(fds[0]);
      fcntl(fds[1], F_SETFD, 0);  // kept open in Xvfb
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen",
             "0", "1280x1024x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[16];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;  // Xvfb ended without a display
      number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
      stop();
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }

  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace velkaro::fakes
