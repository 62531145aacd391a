#pragma once

// A client daemon on a private X server for the clipboard tests: xclip plays
// the other programs, `peer-harness script` the server (its contents saved),
// velkaro-ctl reads the daemon's log ring and events. The test program puts
// itself in a network of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_run.hpp"
#include "core/platform/png_codec.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "core/protocol/message.hpp"
#include "ctl_process.hpp"
#include "daemon/files/format_size.hpp"
#include "daemon_child.hpp"
#include "harness_process.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro::clipboard_x11 {

namespace fs = std::filesystem;
namespace proto = core::protocol;
using namespace std::chrono_literals;
using velkaro::testing::ctl_request;
using velkaro::testing::HarnessProcess;
using velkaro::testing::read_text;
using velkaro::testing::run_command;
using velkaro::testing::wait_for_text;

inline constexpr std::uint16_t kServerPort = 25012;

using velkaro::testing::harness_hex;
inline std::string hex(const std::vector<std::uint8_t>& bytes) { return harness_hex(bytes); }
inline std::string hex(const proto::Message& m) { return harness_hex(proto::encode_message(m)); }

inline std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

inline core::platform::DecodedImage solid_image(std::uint32_t width, std::uint32_t height) {
  core::platform::DecodedImage image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), {20, 120, 220, 255});
  return image;
}

class ClientClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = fakes::XvfbServer::start();
    ASSERT_TRUE(xvfb_) << "no Xvfb";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    harness_ = std::make_unique<HarnessProcess>(
        home_.path() / "h",
        std::vector<std::string>{"--port", std::to_string(kServerPort), "--save", saved_.string()});
    ASSERT_EQ(harness_->port(), kServerPort);
    daemon_ = velkaro::testing::start_daemon_child({"--name", "alpha", "--log-level", "debug"},
                                                   home_.path(), out_, err_,
                                                   velkaro::testing::ChildDisplay::kInherit);
    ASSERT_TRUE(wait_for_text(out_, "IPC server listening on 127.0.0.1:24901", 20s))
        << read_text(out_);
    start_events();
    ctl(ctl_request("connect", ",\"address\":\"127.0.0.1:" + std::to_string(kServerPort) + "\""));
    ASSERT_TRUE(harness_->wait_for("RECV InputEnabled")) << harness_->output();
  }
  void TearDown() override {
    for (pid_t pid : {daemon_, events_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    harness_.reset();
  }

  // velkaro-ctl --events for the rest of the test, its lines in a file.
  void start_events() { events_ = velkaro::testing::start_ctl_events(home_.path(), events_out_); }

  std::string ctl(const std::string& input) {
    return velkaro::testing::run_ctl(home_.path(), input);
  }
  bool logs_hold(const std::string& text, std::chrono::milliseconds limit = 20s) {
    return velkaro::testing::ctl_answer_holds(home_.path(), "getLogs", text, limit, 100ms);
  }
  std::string logs() { return ctl(ctl_request("getLogs")); }
  bool events_hold(const std::string& text, std::chrono::milliseconds limit = 20s) {
    return wait_for_text(events_out_, text, limit);
  }

  // Another program copies `bytes` as `target`; waits until xclip serves them.
  void xclip_copy(const std::string& target, const std::string& bytes) {
    const auto file = home_.path() / "xclip-in";
    std::ofstream(file, std::ios::binary) << bytes;
    const auto run = run_command("xclip -selection clipboard -t '" + target + "' -i '" +
                                 file.string() + "' >/dev/null 2>&1 </dev/null");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(clipboard_holds(target, bytes));
  }
  std::string xclip_paste(const std::string& target) {
    return run_command("timeout 5 xclip -selection clipboard -o -t '" + target + "'").output;
  }
  bool clipboard_holds(const std::string& target, const std::string& bytes,
                       std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (xclip_paste(target) == bytes) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The input visits this machine and leaves it again.
  void visit() {
    harness_->command("here 10 10");
    harness_->command("away");
  }
  void send_content(const proto::ClipboardContent& content) {
    harness_->command("clipboard " + hex(proto::encode_clipboard_content(content)));
  }
  std::size_t clipboards_received() { return count_of(harness_->output(), "\nCLIPBOARD "); }

  velkaro::testing::TempDir home_;
  fs::path saved_ = home_.path() / "saved";
  fs::path out_ = home_.path() / "daemon.out";
  fs::path err_ = home_.path() / "daemon.err";
  fs::path events_out_ = home_.path() / "events.out";
  std::unique_ptr<fakes::XvfbServer> xvfb_;
  std::unique_ptr<HarnessProcess> harness_;
  pid_t daemon_ = -1;
  pid_t events_ = -1;
};

}  // namespace velkaro::clipboard_x11
