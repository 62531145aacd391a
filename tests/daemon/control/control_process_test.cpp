// A real daemon driven over its control endpoint: through velkaro-ctl, and
// through plain sockets for what a client without the token sees.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "build_paths.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "line_client.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velkaro::testing::LineClient;

const std::string kDaemon = velkaro::build_paths::binary_dir() + "/src/daemon/velkaro-daemon";
const std::string kCtl = velkaro::build_paths::binary_dir() + "/tools/velkaro-ctl/velkaro-ctl";

// The daemons here hold port 24901 in a network of this test's own.
const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_for_text(const fs::path& path, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (slurp(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ControlProcessTest : public ::testing::Test {
 protected:
  velkaro::testing::TempDir home_;
  fs::path config_ = home_.path() / ".config" / "velkaro";
  fs::path out_ = home_.path() / "daemon.out";
  std::vector<pid_t> running_;

  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGTERM);
      wait_exit(pid);
    }
  }

  pid_t start_daemon() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home_.path().c_str(), 1);
      ::unsetenv("XDG_CONFIG_HOME");
      ::unsetenv("VELKARO_LOG");
      ::unsetenv("DISPLAY");
      ::setenv("NO_COLOR", "1", 1);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(o, 2);
      ::execl(kDaemon.c_str(), kDaemon.c_str(), "--name", "alpha", "--log-level", "debug",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    running_.push_back(pid);
    return pid;
  }

  void start_and_wait() {
    start_daemon();
    ASSERT_TRUE(wait_for_text(out_, "IPC server listening on 127.0.0.1:24901")) << slurp(out_);
  }

  // Runs velkaro-ctl with `input` on its standard input; gives its output.
  std::string ctl(const std::string& input, const std::string& args = "") {
    const auto in = home_.path() / "ctl.in";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "HOME='" + home_.path().string() + "' '" + kCtl + "' " + args + " < '" + in.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
    return out;
  }

  std::unique_ptr<LineClient> authenticated() {
    auto client = std::make_unique<LineClient>(24901);
    client->write_line(
        ipc::messages::write_ipc_message(ipc::messages::Auth{slurp(config_ / "ipc.token")}));
    return client;
  }
};

TEST_F(ControlProcessTest, TheToolPrintsTheDaemonsStatus) {
  start_and_wait();
  const auto out = ctl("{\"kind\":\"request\",\"type\":\"getStatus\"}\n");
  auto read = ipc::messages::read_ipc_message(out);
  ASSERT_TRUE(read) << out;
  const auto& response = std::get<ipc::messages::Response>(*read).response;
  ASSERT_TRUE(std::holds_alternative<ipc::messages::response::Status>(response)) << out;
  const auto& status = std::get<ipc::messages::response::Status>(response).record;
  EXPECT_EQ(status.machine_name, "alpha");
  EXPECT_EQ(status.version, "0.9.6");
  EXPECT_TRUE(status.is_idle);
  ASSERT_TRUE(status.shortcuts);
  EXPECT_EQ(status.shortcuts->back.label, "Ctrl+Alt+Esc");
}

TEST_F(ControlProcessTest, AClientWithoutTheTokenGetsNothing) {
  start_and_wait();
  LineClient client(24901);
  client.write_line(R"({"kind":"request","type":"getStatus"})");
  EXPECT_EQ(client.next(), "<closed>");
  EXPECT_TRUE(wait_for_text(out_, "Refused an IPC connection without the current token"));
}

TEST_F(ControlProcessTest, ASwitchFromOneConnectionIsHeardOnAnother) {
  start_and_wait();
  auto listener = authenticated();
  auto sender = authenticated();
  listener->write_line(R"({"kind":"request","type":"ping"})");
  ASSERT_EQ(listener->next(), R"({"kind":"response","type":"pong"})");
  sender->write_line(R"({"kind":"request","type":"toggleInputEnabled"})");
  const auto reply = sender->next();
  EXPECT_NE(reply.find(R"("inputEnabled":false)"), std::string::npos) << reply;
  const std::string changed = R"({"kind":"event","type":"inputEnabledChanged","enabled":false})";
  EXPECT_EQ(listener->next(), changed);
  EXPECT_EQ(sender->next(), changed);
  // A copy limit goes to the settings file (written just after the reply).
  sender->write_line(R"({"kind":"request","type":"setCopyLimit","mb":1})");
  EXPECT_EQ(sender->next(),
            R"({"kind":"response","type":"ok","message":"Copies of files up to 1 MB are shared"})");
  EXPECT_TRUE(wait_for_text(config_ / "daemon.json", "\"copyLimitMb\": 1,"));
}

TEST_F(ControlProcessTest, EveryStartWritesANewToken) {
  const pid_t first = start_daemon();
  ASSERT_TRUE(wait_for_text(out_, "IPC server listening on"));
  const auto token = slurp(config_ / "ipc.token");
  EXPECT_EQ(token.size(), 64u);
  ::kill(first, SIGTERM);
  wait_exit(first);
  running_.clear();
  out_ = home_.path() / "second.out";
  start_and_wait();
  EXPECT_NE(slurp(config_ / "ipc.token"), token);
}

TEST_F(ControlProcessTest, ATakenPortEndsTheDaemonAndKeepsTheOldToken) {
  fs::create_directories(config_);
  std::ofstream(config_ / "ipc.token", std::ios::binary) << "old";
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 24901});
  const pid_t pid = start_daemon();
  EXPECT_EQ(wait_exit(pid), 1);
  running_.clear();
  EXPECT_NE(slurp(out_).find("IPC server error: Address already in use"), std::string::npos)
      << slurp(out_);
  EXPECT_EQ(slurp(config_ / "ipc.token"), "old");
}

TEST_F(ControlProcessTest, ShutdownAnswersThenEndsTheProcess) {
  const pid_t pid = start_daemon();
  ASSERT_TRUE(wait_for_text(out_, "IPC server listening on"));
  auto client = authenticated();
  client->write_line(R"({"kind":"request","type":"shutdown"})");
  EXPECT_EQ(client->next(), R"({"kind":"response","type":"ok","message":"Shutting down"})");
  EXPECT_EQ(client->next(), R"({"kind":"event","type":"shutdown"})");
  EXPECT_EQ(wait_exit(pid), 0);
  running_.clear();
}

}  // namespace
}  // namespace velkaro
