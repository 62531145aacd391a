#pragma once

// `peer-harness script` as a child process for a test: its commands go to
// its standard input through a pipe, its printed lines to a file that the
// test reads back.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "daemon_child.hpp"

namespace velkaro::testing {

class HarnessProcess {
 public:
  HarnessProcess(const std::filesystem::path& folder, std::vector<std::string> extra = {})
      : out_(folder / "harness.out") {
    std::filesystem::create_directories(folder / "key");
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(o, 2);
      ::close(fds[1]);
      const std::string program =
          velkaro::build_paths::binary_dir() + "/tools/peer-harness/peer-harness";
      std::vector<std::string> args{program,  "script", "--config", (folder / "key").string(),
                                    "--name", "desk",   "--port",   "0"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[0]);
    input_ = fds[1];
  }
  ~HarnessProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  // Ends the harness at once, as a crash would: its connections close
  // without a goodbye.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  void command(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
  }
  std::string output() const { return read_text(out_); }
  bool wait_for(const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_for_text(out_, text, limit);
  }
  // The value printed after `tag` ("SERVING", "FINGERPRINT", "CODE"), once
  // it is there.
  std::string value_of(const std::string& tag) const {
    if (!wait_for(tag + " ")) return {};
    const auto text = output();
    const auto at = text.find(tag + " ");
    const auto end = text.find('\n', at);
    return text.substr(at + tag.size() + 1, end - at - tag.size() - 1);
  }
  std::uint16_t port() const {
    return static_cast<std::uint16_t>(std::atoi(value_of("SERVING").c_str()));
  }

 private:
  std::filesystem::path out_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// Bytes as the harness's commands take them (`clipboard HEX`): hex digits
// in one word, without spaces.
inline std::string harness_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace velkaro::testing
