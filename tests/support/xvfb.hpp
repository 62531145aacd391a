#pragma once

// Starts a private Xvfb server on a free display number for one test and
// points DISPLAY at it; stopping it (or the destructor) ends the server.

#include <signal.h>
#include <sys/stat.h>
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
    const int base = 100 + static_cast<int>(getpid() % 300) * 3;
    for (int n = base; n < base + 300; ++n) {
      if (exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      auto server = std::unique_ptr<XvfbServer>(new XvfbServer(n));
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
  explicit XvfbServer(int n) : display_(":" + std::to_string(n)) {}

  static bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool launch() {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      execlp("Xvfb", "Xvfb", display_.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
             "1280x1024x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // lost a race for the number
        pid_ = -1;
        return false;
      }
      if (Display* d = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(d);
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
  }

  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace velkaro::fakes
