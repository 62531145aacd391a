// ui-harness against nothing, a listener that never answers, a listener of
// another user and the real daemon. Each test runs in a private network, so
// the fixed control port is the test's own.

#include <sys/fsuid.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "daemon_child.hpp"
#include "fake_daemon.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"

namespace velkaro::testing {
namespace {

using namespace std::chrono_literals;

class UiHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!enter_private_network()) GTEST_SKIP() << "needs a private network namespace";
  }

  // Feeds `lines` to the harness with `home` as its home folder.
  CommandRun harness(const std::string& lines, const std::string& options = "") {
    return run_command("printf '" + lines + "' | HOME=" + home_.path().string() +
                       " XDG_CONFIG_HOME= " + build_paths::binary_dir() +
                       "/tools/ui-harness/ui-harness " + options);
  }

  static bool port_open(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    std::error_code ec;
    socket.connect({asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
  }

  TempDir home_;
};

TEST_F(UiHarnessTest, WithNothingListeningStatusSaysTheServiceIsNotRunning) {
  const auto run = harness("status\\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "error The background service isn't running.\n");
}

TEST_F(UiHarnessTest, ASilentListenerGetsTwoConnectionsEachOpenedByTheAuthLine) {
  FakeDaemon daemon;  // made in the private network, where the harness runs
  daemon.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::silent(); });
  const auto run =
      harness("status\\nstatus\\n",
              "--endpoint " + daemon.address() + " --token-file " + daemon.token_path().string());
  EXPECT_EQ(run.output,
            "error The background service didn't answer.\n"
            "error The background service didn't answer.\n");
  const auto lines = daemon.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(daemon.accepted(), 2u);
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(lines[i].text, R"({"kind":"auth","token":")" + daemon.token() + R"("})");
    EXPECT_EQ(lines[i].connection, i / 2 + 1);
  }
}

TEST_F(UiHarnessTest, AListenerOfAnotherUserIsTreatedAsNoServiceAndReceivesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a socket as another user";
  FakeDaemon token_source;  // only for its token file
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  ::setfsuid(65534);  // the socket's owner is the thread's file-system uid
  acceptor.open(asio::ip::tcp::v4());
  ::setfsuid(0);
  acceptor.bind({asio::ip::address_v4::loopback(), 0});
  acceptor.listen();
  const auto run = harness(
      "status\\n", "--endpoint 127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) +
                       " --token-file " + token_source.token_path().string());
  EXPECT_EQ(run.output, "error The background service isn't running.\n");
  auto peer = acceptor.accept();
  std::string received(64, '\0');
  std::error_code ec;
  const auto n = asio::read(peer, asio::buffer(received), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(n, 0u);
}

TEST_F(UiHarnessTest, DrivesTheRealDaemonAndStopsIt) {
  const pid_t pid = start_daemon_child({"--name", "N"}, home_.path(), home_.path() / "out.log",
                                       home_.path() / "err.log");
  const auto token = home_.path() / ".config" / "velkaro" / "ipc.token";
  for (int i = 0; i < 1000 && !(std::filesystem::exists(token) && port_open(24901)); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  const auto run = harness(
      "status\\nsetter {\"kind\":\"request\",\"type\":\"setCopyLimit\",\"mb\":0}\\nstop-daemon\\n");
  ::kill(pid, SIGTERM);  // only if it is still there
  wait_child(pid);
  EXPECT_NE(run.output.find("status {\"isRunning\":true,"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"machineName\":\"N\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nerror The largest copy has to be at least 1 MB\nstopped\n"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(port_open(24901));
}

}  // namespace
}  // namespace velkaro::testing
