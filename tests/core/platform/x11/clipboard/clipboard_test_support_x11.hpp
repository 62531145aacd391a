#pragma once

// What the X11 clipboard tests share: a private Xvfb, the clipboard under
// test, files in a temp folder, and running xclip.

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "command_run.hpp"
#include "core/platform/clipboard.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro::core::platform {

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fakes::XvfbServer::start();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    auto made = platform_system_clipboard();
    ASSERT_TRUE(made) << made.error().text();
    clipboard_ = std::move(*made);
  }
  void TearDown() override {
    clipboard_.reset();
    server_.reset();  // also ends every xclip still serving
  }

  std::string write_file(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // xclip copies the file's bytes as `target`; it serves them from a
  // process of its own until another program takes the clipboard.
  void xclip_copy(const std::string& target, const std::string& bytes) {
    const auto file = write_file("xclip-in", bytes);
    // Its serving process must not keep our pipe open.
    const auto run = testing::run_command("xclip -selection clipboard -t '" + target + "' -i '" +
                                          file + "' >/dev/null 2>&1 </dev/null");
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }
  // What xclip gets from the clipboard for `target`.
  std::string xclip_paste(const std::string& target) {
    const auto out = (dir_.path() / "xclip-out").string();
    const auto run = testing::run_command("timeout 10 xclip -selection clipboard -o -t '" + target +
                                          "' > '" + out + "'");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return read_file(out);
  }

  template <typename Done>
  static bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<fakes::XvfbServer> server_;
  std::unique_ptr<SystemClipboard> clipboard_;
  velkaro::testing::TempDir dir_;
};

}  // namespace velkaro::core::platform
