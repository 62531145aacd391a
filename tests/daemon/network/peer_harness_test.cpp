// Two processes built on the peer connection pieces: one serves and
// announces, others browse for it and connect to it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "multicast_probe.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHarness =
    velkaro::build_paths::binary_dir() + "/tools/peer-harness/peer-harness";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string run(const std::string& command) {
  return velkaro::testing::run_command(command).output;
}

// The text after "KEY " on the first line that has it.
std::string field(const std::string& text, const std::string& key) {
  const auto at = text.find(key + " ");
  if (at == std::string::npos) return "";
  const auto end = text.find('\n', at);
  return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

class PeerHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "harness-" + std::to_string(::getpid());
    out_ = dir_.path() / "serve.out";
    server_ = ::fork();
    if (server_ == 0) {
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(o, 2);
      const std::string config = (dir_.path() / "server").string();
      ::execl(kHarness.c_str(), kHarness.c_str(), "serve", "--config", config.c_str(), "--name",
              name_.c_str(), "--port", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && field(slurp(out_), "SERVING").empty()) {
      std::this_thread::sleep_for(20ms);
    }
    port_ = field(slurp(out_), "SERVING");
  }
  void TearDown() override {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }

  velkaro::testing::TempDir dir_;
  std::string name_;
  fs::path out_;
  pid_t server_ = -1;
  std::string port_;
};

TEST_F(PeerHarnessTest, ABrowsingProcessSeesTheServerWithin3Seconds) {
  ASSERT_FALSE(port_.empty()) << slurp(out_);
  if (!velkaro::testing::multicast_loops_back()) {
    GTEST_SKIP() << "multicast sent on this host does not come back to it, so mDNS cannot be "
                    "tried here";
  }
  const std::string out = run(kHarness + " browse --find " + name_ + " --seconds 3");
  const std::string found = field(out, "FOUND");
  EXPECT_TRUE(found.starts_with(name_ + "._velkaro._tcp.local. ")) << out;
  EXPECT_TRUE(found.ends_with(" " + port_)) << out;
}

TEST_F(PeerHarnessTest, AConnectingClientReachesWelcomeAndBothShowTheSameCode) {
  ASSERT_FALSE(port_.empty()) << slurp(out_);
  const std::string client =
      run(kHarness + " connect --config " + (dir_.path() / "client").string() + " --name client-" +
          name_ + " --host 127.0.0.1 --port " + port_);
  EXPECT_EQ(field(client, "WELCOME"), name_) << client;
  const std::string code = field(client, "CODE");
  ASSERT_EQ(code.size(), 7u) << client;
  EXPECT_EQ(code[3], ' ');
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until &&
         slurp(out_).find("WELCOMED") == std::string::npos) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(field(slurp(out_), "CODE"), code) << slurp(out_);
}

}  // namespace
