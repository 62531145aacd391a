// ui-harness --app as the desktop program, with the real daemon as its
// child, in a private network with a home folder of its own: start in the
// tray, a second launch, quitting.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "daemon_child.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"

namespace velkaro::testing {
namespace {

bool port_answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return open;
}

TEST(HarnessApp, StartsInTheTrayHandsOverASecondLaunchAndQuits) {
  if (!enter_private_network()) GTEST_SKIP() << "needs a private network namespace";
  TempDir home;
  const std::string harness = build_paths::binary_dir() + "/tools/ui-harness/ui-harness";
  const std::string app = harness + " --app --background --sidecar " + daemon_program();
  const std::string out = (home.path() / "out.txt").string();
  const std::string second = (home.path() / "second.txt").string();
  // Each step waits for the line it needs from the first instance.
  const std::string wait_for = "until grep -q \"$1\" " + out + "; do sleep 0.05; done";
  const auto run =
      run_command("export HOME=" + home.path().string() +
                  " XDG_CONFIG_HOME= NO_COLOR=1 VELKARO_LOG=debug; "
                  "wait_for() { " +
                  wait_for +
                  "; }; "
                  "( wait_for 'Daemon ready'; " +
                  app + " > /dev/null 2>&1; echo $? > " + second +
                  "; wait_for 'tray menu hide='; echo 'tray-menu exit' ) | timeout 60 " + app +
                  " > " + out + " 2>&1; echo first $?; cat " + out + "; cat " + second);
  const auto& text = run.output;
  EXPECT_NE(text.find("first 0\n"), std::string::npos) << text;
  const auto starting = text.find("tray tooltip Velkaro · starting…");
  const auto menu =
      text.find("tray menu show=Show window|-|choose=Choose role…|-|exit=Quit Velkaro");
  const auto off = text.find("tray tooltip Velkaro · off");
  const auto shown = text.find("window show");
  ASSERT_NE(starting, std::string::npos) << text;
  EXPECT_LT(starting, menu) << text;
  EXPECT_LT(menu, shown) << text;
  EXPECT_LT(off, shown) << text;
  EXPECT_NE(text.find("tray menu hide=Hide window|-|choose=Choose role…"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[velkarod] "), std::string::npos) << text;
  // Info and up only, whatever VELKARO_LOG says (the daemon child reads it).
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("[velkarod] ")) {
      EXPECT_EQ(line.find(" DEBUG "), std::string::npos) << line;
    }
  }
  EXPECT_NE(text.find("exit 0\n0\n"), std::string::npos) << text;  // then the second's code
  EXPECT_FALSE(port_answers(24901));
}

}  // namespace
}  // namespace velkaro::testing
