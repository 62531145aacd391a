// The client role of a real daemon, driven through velkaro-ctl, with
// `peer-harness script` as its server, in a network of the test's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/protocol/message.hpp"

#include "ctl_process.hpp"
#include "daemon_child.hpp"
#include "harness_process.hpp"
#include "temp_dir.hpp"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velkaro::testing::ctl_answer_holds;
using velkaro::testing::ctl_request;
using velkaro::testing::HarnessProcess;
using velkaro::testing::read_text;
using velkaro::testing::run_ctl;
using velkaro::testing::wait_for_text;

constexpr std::uint16_t kServerPort = 25010;

class ClientRoleProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { stop_daemon(); }

  void start_daemon(std::vector<std::string> extra = {}, bool wait_for_endpoint = true) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home_.path().c_str(), 1);
      ::unsetenv("XDG_CONFIG_HOME");
      ::unsetenv("VELKARO_LOG");
      ::unsetenv("DISPLAY");
      ::setenv("NO_COLOR", "1", 1);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(o, 1);
      ::dup2(o, 2);
      std::vector<std::string> args{velkaro::testing::daemon_program(), "--name", "alpha",
                                    "--log-level", "debug"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    daemon_ = pid;
    if (wait_for_endpoint) {
      ASSERT_TRUE(wait_for_text(out_, "IPC server listening on 127.0.0.1:24901", 20s));
    }
  }
  void stop_daemon() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
    daemon_ = -1;
    std::ofstream(out_, std::ios::trunc);
  }

  std::string ctl(const std::string& input) { return run_ctl(home_.path(), input); }
  bool logs_hold(const std::string& text, std::chrono::milliseconds limit = 20s) {
    return ctl_answer_holds(home_.path(), "getLogs", text, limit, 100ms);
  }
  bool status_holds(const std::string& text, std::chrono::milliseconds limit = 20s) {
    return ctl_answer_holds(home_.path(), "getStatus", text, limit, 50ms);
  }
  std::string settings() { return read_text(home_.path() / ".config" / "velkaro" / "daemon.json"); }
  // The daemon saves its settings a moment after the change that asks for it.
  bool settings_hold(const std::string& text, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (settings().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  velkaro::testing::TempDir home_;
  fs::path out_ = home_.path() / "daemon.out";
  pid_t daemon_ = -1;
};

TEST_F(ClientRoleProcessTest, AClosedPortIsTriedAgainAfter1Then2Then4SecondsUntilStop) {
  start_daemon();
  const auto reply = ctl(ctl_request("connect", ",\"address\":\"127.0.0.1:25999\""));
  EXPECT_NE(reply.find("Connecting to 127.0.0.1:25999"), std::string::npos) << reply;
  EXPECT_TRUE(logs_hold("Reconnecting to 127.0.0.1:25999 in 1 s"));
  EXPECT_TRUE(logs_hold("Connection to 127.0.0.1:25999 failed: "));
  EXPECT_TRUE(status_holds("\"isIdle\":false"));
  EXPECT_TRUE(logs_hold("Reconnecting to 127.0.0.1:25999 in 2 s"));
  EXPECT_TRUE(logs_hold("Reconnecting to 127.0.0.1:25999 in 4 s", 30s));
  // Stopped at once, within the 4 s wait: a stop during an attempt finds the
  // attempt's server recorded and answers "Disconnected from server".
  const auto stopped = ctl(ctl_request("stop"));
  EXPECT_NE(stopped.find("Stopped reconnecting"), std::string::npos) << stopped;
  EXPECT_TRUE(status_holds("\"isIdle\":true"));
}

TEST_F(ClientRoleProcessTest, PairsWithTheHarnessAndConnectsAgainAfterItsGoodbye) {
  HarnessProcess harness(home_.path() / "h", {"--port", std::to_string(kServerPort)});
  ASSERT_EQ(harness.port(), kServerPort);
  start_daemon();
  ctl(ctl_request("connect", ",\"address\":\"127.0.0.1:" + std::to_string(kServerPort) + "\""));
  const auto code = harness.value_of("CODE");
  ASSERT_FALSE(code.empty()) << harness.output();
  EXPECT_TRUE(status_holds("\"pairingCode\":\"" + code + "\""));
  EXPECT_TRUE(status_holds("\"connectedServer\":{\"id\":\"server-127-0-0-1-25010\""));
  EXPECT_TRUE(settings_hold(harness.value_of("FINGERPRINT"))) << settings();

  std::string goodbye;
  for (auto b : core::protocol::encode_message(core::protocol::Goodbye{})) {
    goodbye += fmt::format("{:02X}", b);
  }
  harness.command("send " + goodbye);
  EXPECT_TRUE(logs_hold("Disconnected from server after 0 input events"));
  EXPECT_TRUE(logs_hold("Reconnecting to 127.0.0.1:25010 in 1 s"));
  // The loop connects again: a second Hello.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto hellos = [&] {
    const auto text = harness.output();
    std::size_t n = 0;
    for (auto at = text.find("HELLO "); at != std::string::npos; at = text.find("HELLO ", at + 1))
      ++n;
    return n;
  };
  while (hellos() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(hellos(), 2u);

  const auto left = ctl(ctl_request("disconnect", ",\"peer_id\":\"server-127-0-0-1-25010\""));
  EXPECT_NE(left.find("Disconnected from server 127.0.0.1"), std::string::npos) << left;
  EXPECT_TRUE(status_holds("\"isIdle\":true"));
}

// The one attempt of --connect names its server in the status, and stop
// ends it by closing its channel; a failed attempt ends the daemon.
TEST_F(ClientRoleProcessTest, TheCommandLinesConnectionIsShownAndEndedLikeAnAttempt) {
  HarnessProcess harness(home_.path() / "h", {"--port", std::to_string(kServerPort)});
  ASSERT_EQ(harness.port(), kServerPort);
  start_daemon({"--connect", "127.0.0.1", "--port", std::to_string(kServerPort)});
  ASSERT_TRUE(harness.wait_for("WELCOMED"));
  EXPECT_TRUE(status_holds("\"connectedServer\":{\"id\":\"server-127-0-0-1-25010\""));
  const auto stopped = ctl(ctl_request("stop"));
  EXPECT_NE(stopped.find("Disconnected from server 127.0.0.1"), std::string::npos) << stopped;
  EXPECT_TRUE(harness.wait_for("CLOSED"));
  stop_daemon();

  start_daemon({"--connect", "127.0.0.1", "--port", "25999"}, false);
  int status = 0;
  ::waitpid(daemon_, &status, 0);
  daemon_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_text(out_).find("Error: "), std::string::npos) << read_text(out_);
}

TEST_F(ClientRoleProcessTest, ConnectsToAnIpv6LiteralInBrackets) {
  HarnessProcess harness(home_.path() / "h", {"--port", std::to_string(kServerPort)});
  ASSERT_EQ(harness.port(), kServerPort);
  start_daemon();
  const auto reply =
      ctl(ctl_request("connect", ",\"address\":\"[::1]:" + std::to_string(kServerPort) + "\""));
  EXPECT_NE(reply.find("Connecting to ::1:25010"), std::string::npos) << reply;
  EXPECT_TRUE(harness.wait_for("WELCOMED"));
  EXPECT_TRUE(status_holds("\"connectedServer\":{\"id\":\"server-::1-25010\""));
}

TEST_F(ClientRoleProcessTest, AServerWithANewKeyWaitsForTheUserToTrustIt) {
  const auto first_pin = [&] {
    HarnessProcess first(home_.path() / "first", {"--port", std::to_string(kServerPort)});
    EXPECT_EQ(first.port(), kServerPort);
    start_daemon();
    ctl(ctl_request("connect", ",\"address\":\"127.0.0.1:" + std::to_string(kServerPort) + "\""));
    EXPECT_FALSE(first.value_of("CODE").empty());
    EXPECT_TRUE(status_holds("\"awaitingApproval\":false"));
    stop_daemon();
    return first.value_of("FINGERPRINT");
  }();
  ASSERT_TRUE(settings_hold(first_pin)) << settings();

  // Another machine answers at the same address now; the saved role
  // connects to it when the daemon starts.
  HarnessProcess second(home_.path() / "second", {"--port", std::to_string(kServerPort)});
  ASSERT_EQ(second.port(), kServerPort);
  start_daemon();
  EXPECT_TRUE(status_holds("\"serverKeyChanged\":\"127.0.0.1\""));
  EXPECT_TRUE(status_holds("\"isIdle\":true"));
  EXPECT_EQ(second.output().find("HELLO"), std::string::npos);

  const auto trusted = ctl(ctl_request("trustServerKey", ",\"host\":\"127.0.0.1\""));
  EXPECT_NE(trusted.find("Connecting to 127.0.0.1:25010"), std::string::npos) << trusted;
  EXPECT_TRUE(second.wait_for("HELLO"));
  EXPECT_TRUE(second.wait_for("WELCOMED"));
  EXPECT_TRUE(settings_hold(second.value_of("FINGERPRINT"))) << settings();
}

}  // namespace
}  // namespace velkaro
