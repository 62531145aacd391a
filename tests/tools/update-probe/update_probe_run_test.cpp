// Runs `update-probe run` inside a network of its own against a loopback
// HTTPS feed, with a real daemon whose home folder is the test's.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "daemon_child.hpp"
#include "feed_server.hpp"
#include "private_network.hpp"
#include "probe_files.hpp"
#include "test_signer.hpp"

namespace velkaro::ui::updates {
namespace {

namespace fs = std::filesystem;
using testing::Route;
using velkaro::testing::TempDir;

#define ENTER_PRIVATE_NETWORK()                   \
  if (!velkaro::testing::enter_private_network()) \
  GTEST_SKIP() << "no network namespace can be made here (needs CAP_SYS_ADMIN)"

class ProbeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ENTER_PRIVATE_NETWORK();
    server = std::make_unique<testing::FeedServer>();
  }

  // Runs the probe with the test's home; its log goes to `log`.
  velkaro::testing::CommandRun probe(const std::string& base, const std::string& commands,
                                     const std::string& extra = "") {
    const std::string line =
        "{ env -u XDG_CONFIG_HOME -u VELKARO_LOG HOME=" + testing::quoted(home.path().string()) +
        " NO_COLOR=1 " + testing::probe() + " run --base " + testing::quoted(base) + " --pubkey " +
        testing::base64(signer.public_key_text()) + " --ca " +
        testing::quoted(server->certificate().string()) + " --version 0.9.6 " + extra + " " +
        commands + " 2>" + testing::quoted(log.string()) + "; }";
    return velkaro::testing::run_command(line);
  }
  std::string release(std::string_view version, std::string_view rules = "",
                      std::string_view channel = "stable") {
    return std::string(R"({"version":")") + std::string(version) + R"(","channel":")" +
           std::string(channel) + "\"" + std::string(rules) + "}";
  }
  fs::path settings_file() const { return home.path() / ".config/velkaro/ui-settings.json"; }

  TempDir home;
  fs::path log = home.path() / "probe.log";
  testing::TestSigner signer;
  std::unique_ptr<testing::FeedServer> server;
};

TEST_F(ProbeRun, AnswersAndShowsWhatEachFeedGives) {
  std::string big = R"({"version":"2.0.0","notes":")" + std::string(2 << 20, 'x') + "\"}";
  server->set_routes(
      {{"/empty/latest.json", Route::answer(204)},
       {"/beta/latest.json", Route::ok(testing::signed_feed_manifest(
                                 signer, "1.0.0-beta.1", release("1.0.0-beta.1", "", "beta")))},
       {"/big/latest.json", Route::ok(big)}});
  const std::string plain = "http" + server->base().substr(5) + "/empty";
  struct Case {
    std::string base;
    int events;
    std::string answer;
  } cases[] = {
      {server->base() + "/empty", 2, "ANSWER check_for_update OK {\"currentVersion\":\"0.9.6\""},
      {plain, 0,
       "ANSWER check_for_update ERR Invalid update URL " + plain +
           "/latest.json: The configured updater endpoint must use a secure protocol like "
           "`https`."},
      {server->base() + "/beta", 2,
       "ANSWER check_for_update ERR Ignored the update to Velkaro 1.0.0-beta.1: it was released "
       "to the beta channel, which this app does not follow"},
      {server->base() + "/big", 2,
       "ANSWER check_for_update ERR Update check failed: the answer is larger than 1048576 "
       "bytes"},
  };
  for (const auto& c : cases) {
    const auto requests = server->request_count();
    const auto run = probe(c.base, "check_for_update");
    EXPECT_EQ(run.exit_code, c.answer.find(" ERR ") == std::string::npos ? 0 : 1) << run.output;
    int events = 0;
    for (std::size_t at = 0;
         (at = run.output.find("EVENT update-status {", at)) != std::string::npos; ++at) {
      ++events;
    }
    EXPECT_EQ(events, c.events) << run.output;
    EXPECT_NE(run.output.find(c.answer), std::string::npos) << run.output;
    EXPECT_EQ(server->request_count() - requests, c.events == 0 ? 0u : 1u) << c.base;
  }
}

TEST_F(ProbeRun, AWithdrawingReleaseStopsTheDaemonOnceAndALiftingOneStartsIt) {
  const auto out = home.path() / "daemon.out";
  const pid_t daemon =
      velkaro::testing::start_daemon_child({}, home.path(), out, home.path() / "daemon.err");
  ASSERT_TRUE(velkaro::testing::wait_for_text(out, "Starting in idle mode"))
      << velkaro::testing::read_text(out);

  const std::string base = server->base() + "/feed";
  server->set_routes(
      {{"/feed/latest.json",
        Route::ok(testing::signed_feed_manifest(
            signer, "1.0.0", release("1.0.0", R"(,"withdraw_below":"1.0.0","signed_at":5)")))}});
  const auto first = probe(base, "check_for_update");
  EXPECT_NE(first.output.find(R"("support":"withdrawn")"), std::string::npos) << first.output;
  const auto first_log = velkaro::testing::read_text(log);
  EXPECT_NE(first_log.find("This version has been withdrawn; stopping the background service"),
            std::string::npos)
      << first_log;
  const auto ended = velkaro::testing::wait_child(daemon);
  EXPECT_EQ(ended.exit_code, 0);
  const auto stored = velkaro::testing::read_text(settings_file());
  EXPECT_NE(stored.find(R"("withdrawBelow": "1.0.0")"), std::string::npos) << stored;
  const auto written = fs::last_write_time(settings_file());

  // The same release again: no warning, the file as it was.
  const auto second = probe(base, "check_for_update");
  EXPECT_NE(second.output.find("ANSWER check_for_update OK"), std::string::npos) << second.output;
  EXPECT_EQ(velkaro::testing::read_text(log).find("withdrawn;"), std::string::npos);
  EXPECT_EQ(fs::last_write_time(settings_file()), written);
  EXPECT_EQ(velkaro::testing::read_text(settings_file()), stored);

  // A later release that lifts it: the probe starts the daemon program.
  server->set_routes(
      {{"/feed/latest.json", Route::ok(testing::signed_feed_manifest(
                                 signer, "1.0.1", release("1.0.1", R"(,"signed_at":6)")))}});
  const auto third =
      probe(base, "check_for_update", "--daemon " + velkaro::testing::daemon_program());
  EXPECT_NE(third.output.find(R"("support":"supported")"), std::string::npos) << third.output;
  const auto third_log = velkaro::testing::read_text(log);
  EXPECT_NE(third_log.find("This version is no longer withdrawn; starting the background service"),
            std::string::npos)
      << third_log;
  std::smatch started;
  ASSERT_TRUE(std::regex_search(third_log, started, std::regex("as process ([0-9]+)")))
      << third_log;
  EXPECT_EQ(third_log.find("Failed to start the daemon"), std::string::npos) << third_log;
  // The daemon the probe left running is not this test's child.
  ::kill(std::stoi(started[1]), SIGTERM);
}

}  // namespace
}  // namespace velkaro::ui::updates
