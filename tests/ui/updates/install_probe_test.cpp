// The install from outside: update-probe checks a loopback feed and installs
// its offer while a real daemon runs, all inside a private network with a
// home folder of the test's own. The test runs itself again in a fresh
// process for that, since only a process without threads can take all of
// itself into a network namespace.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "daemon_child.hpp"
#include "feed_server.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"
#include "test_installer.hpp"
#include "test_signer.hpp"

namespace velkaro::ui::updates {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using testing::Route;

constexpr std::string_view kInside = "VELKARO_INSTALL_PROBE_INSIDE";

bool daemon_port_accepts() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(24901);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::size_t count_lines(const std::string& text, const std::string& prefix, std::size_t from) {
  std::istringstream in(text.substr(from));
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// The part that runs inside the private network.
void install_with_a_running_daemon() {
  if (!velkaro::testing::enter_private_network()) GTEST_SKIP() << "needs a private network";
  velkaro::testing::TempDir home;
  const auto tmp = home.path() / "tmp";
  std::filesystem::create_directories(tmp);
  const auto record = home.path() / "record";
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("VELKARO_TEST_INSTALLER_RECORD", record.c_str(), 1);
  ::setenv("NO_COLOR", "1", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("VELKARO_LOG");

  testing::FeedServer server;
  testing::TestSigner signer;
  const std::string installer(testing::kInstallerScript);
  const auto installer_file = home.path() / "installer.sh";
  std::ofstream(installer_file, std::ios::binary) << installer;
  const auto serve = [&](std::string_view signed_version) {
    const std::string signature = base64(signer.signature_text(
        installer, "ED", "timestamp:1\tfile:installer\tversion:" + std::string(signed_version)));
    const std::string manifest =
        testing::signed_feed_manifest(signer, "1.2.0", R"({"version":"1.2.0","channel":"stable"})",
                                      "notes", server.base() + "/installer", signature);
    server.set_routes(
        {{"/latest.json", Route::ok(manifest)}, {"/installer", Route::file(installer_file)}});
  };
  const std::string probe = build_paths::binary_dir() + "/tools/update-probe/update-probe";
  // Daemons the probe started, ended when this test ends however it ends.
  std::vector<pid_t> started;
  struct EndStarted {
    std::vector<pid_t>& pids;
    ~EndStarted() {
      for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    }
  } end_started{started};
  const auto run_probe = [&](const std::string& name) {
    const auto out = home.path() / (name + ".out");
    const auto run = velkaro::testing::run_command(
        probe + " run --base " + server.base() + " --pubkey " + base64(signer.public_key_text()) +
        " --ca " + server.certificate().string() + " --version 0.9.6 --daemon " +
        velkaro::testing::daemon_program() + " check_for_update install_update > " + out.string());
    std::string output = velkaro::testing::read_text(out) + run.output;
    constexpr std::string_view kStarted = " as process ";
    for (auto at = output.find(kStarted); at != std::string::npos;
         at = output.find(kStarted, at + 1)) {
      started.push_back(static_cast<pid_t>(std::atoi(output.c_str() + at + kStarted.size())));
    }
    return std::pair{run.exit_code, std::move(output)};
  };

  const pid_t daemon = velkaro::testing::start_daemon_child(
      {"--name", "N"}, home.path(), home.path() / "daemon.out", home.path() / "daemon.err");
  ASSERT_TRUE(wait_until(daemon_port_accepts))
      << velkaro::testing::read_text(home.path() / "daemon.err");

  // Signed for another version: never started, and a daemon answers again.
  serve("0.9.8");
  const auto [refused_code, refused] = run_probe("refused");
  EXPECT_EQ(refused_code, 1) << refused;
  EXPECT_NE(refused.find("ANSWER install_update ERR Installing the update failed: The update was "
                         "signed for version 0.9.8 but the update endpoint announced version "
                         "1.2.0. The endpoint response may have been tampered with to force "
                         "installing a different release.\n"),
            std::string::npos)
      << refused;
  const auto after_check = refused.find("ANSWER check_for_update OK");
  ASSERT_NE(after_check, std::string::npos) << refused;
  EXPECT_EQ(count_lines(refused, "EVENT update-status", after_check), 2u) << refused;
  EXPECT_FALSE(std::filesystem::exists(record));
  for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("velkaro-update-")) << entry.path();
  }
  // The daemon that was running has ended; the one the probe started answers.
  const bool ended = wait_until([&] { return ::waitpid(daemon, nullptr, WNOHANG) == daemon; });
  if (!ended) {
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
  }
  EXPECT_TRUE(ended) << "the running daemon was not stopped";
  EXPECT_TRUE(wait_until(daemon_port_accepts));

  // Signed for the offered version: the daemon stops, the installer starts
  // from an owner-only folder under its fixed name, and the probe ends with 0.
  serve("1.2.0");
  const auto [code, output] = run_probe("installed");
  EXPECT_EQ(code, 0) << output;
  const auto clean_up = output.find("\nCLEANUP\n");
  EXPECT_NE(clean_up, std::string::npos) << output;
  EXPECT_NE(output.find("\nEXIT 0\n", clean_up), std::string::npos) << output;
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(record); }, 10s));
  EXPECT_EQ(velkaro::testing::read_text(record),
            "name velkaro-installer\nmode 700\narg --passive\narg --\narg --background\n");
  EXPECT_FALSE(daemon_port_accepts());
}

TEST(InstallProbe, StartsOnlyTheInstallerSignedForTheOfferWhileARealDaemonRuns) {
  if (std::getenv(kInside.data()) != nullptr) {
    install_with_a_running_daemon();
    return;
  }
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto run = velkaro::testing::run_command(
      std::string(kInside) + "=1 " + self.string() +
      " --gtest_filter=InstallProbe.StartsOnlyTheInstallerSignedForTheOfferWhileARealDaemonRuns");
  if (run.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
    GTEST_SKIP() << "needs a private network namespace";
  }
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velkaro::ui::updates
