// ui-harness as the shell, calling the commands with the real daemon as its
// child, in a private network with a home folder of its own.

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "daemon_child.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"

namespace velkaro::testing {
namespace {

bool port_open(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

TEST(HarnessCommands, StartsTiesAndStopsTheRealDaemon) {
  if (!enter_private_network()) GTEST_SKIP() << "needs a private network namespace";
  TempDir home;
  const auto err = home.path() / "err.log";
  const std::string lines =
      "invoke get_daemon_status {}\\n"
      "invoke start_daemon {}\\n"
      "invoke is_daemon_running {}\\n"
      "invoke set_daemon_lifecycle {\"mode\":\"runInBackground\"}\\n"
      "invoke get_daemon_lifecycle {}\\n"
      "invoke stop_daemon {}\\n";
  const auto run = run_command(
      "(printf '" + lines + "' | env HOME=" + home.path().string() +
      " XDG_CONFIG_HOME= NO_COLOR=1 VELKARO_LOG= " + build_paths::binary_dir() +
      "/tools/ui-harness/ui-harness --sidecar " + daemon_program() + " 2>" + err.string() + ")");
  EXPECT_EQ(run.exit_code, 0);
  // The daemon child's lines go to standard output too, as the program's do.
  std::string replies;
  std::istringstream lines_out(run.output);
  for (std::string line; std::getline(lines_out, line);) {
    if (line.rfind("reply ", 0) == 0) replies += line + "\n";
  }
  EXPECT_EQ(replies,
            "reply err \"The background service isn't running.\"\n"
            "reply ok \"Daemon is running\"\n"
            "reply ok true\n"
            "reply ok \"Daemon will continue running in the background\"\n"
            "reply ok \"runInBackground\"\n"
            "reply ok \"Daemon stopped\"\n")
      << read_text(err);
  const auto log = run.output + read_text(err);
  EXPECT_NE(log.find("Starting in server mode"), std::string::npos) << log;
  EXPECT_NE(log.find("Exit with parent process: false"), std::string::npos) << log;
  EXPECT_FALSE(port_open(24901));
  EXPECT_NE(read_text(home.path() / ".config" / "velkaro" / "ui-settings.json")
                .find(R"("daemonLifecycle": "runInBackground")"),
            std::string::npos);
}

}  // namespace
}  // namespace velkaro::testing
