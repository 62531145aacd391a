// The install of a checked offer, end to end: the installer comes from a
// loopback HTTPS server, signed at run time; it is a shell script that
// records its name, its folder's mode and its arguments; the daemon, the
// page and the program's exit are recording stand-ins.

#include "ui/updates/update_install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async_test.hpp"
#include "feed_server.hpp"
#include "log_lines.hpp"
#include "temp_dir.hpp"
#include "test_installer.hpp"
#include "test_signer.hpp"
#include "ui/updates/http_client.hpp"
#include "ui/updates/update_feed.hpp"
#include "update_fakes.hpp"

namespace velkaro::ui::updates {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using testing::Route;

using testing::kInstallerScript;

constexpr std::string_view kOffered = "1.2.0";

class RecordingExit : public ProgramExit {
 public:
  explicit RecordingExit(testing::PageRecorder& pages) : pages_(pages) {}
  std::vector<std::string> program_arguments() override { return {"--background", "a b"}; }
  void clean_up_before_exit() override { ++clean_ups; }
  void exit_program(int code) override {
    exit_code = code;
    events_at_exit = pages_.count();
  }
  void restart_program() override { ++restarts; }

  std::atomic<int> clean_ups{0};
  std::atomic<int> restarts{0};
  std::optional<int> exit_code;
  std::size_t events_at_exit = 0;

 private:
  testing::PageRecorder& pages_;
};

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform_http_client(server.certificate());
    ASSERT_TRUE(made) << made.error().text();
    http = std::move(*made);
    prefix = "/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    updates = new_update_state("0.9.6", UpdatePolicy{}, server.base());
    context = std::make_unique<UpdateContext>(
        UpdateContext{*updates,
                      pages,
                      settings,
                      daemon,
                      *http,
                      clock,
                      server.base(),
                      updater_plugin_settings(base64(signer.public_key_text())),
                      updater_targets(),
                      {}});
    install = std::make_unique<InstallContext>(InstallContext{*context, exit, staging.path()});
    record = files.path() / "record";
    ::setenv("VELKARO_TEST_INSTALLER_RECORD", record.c_str(), 1);
  }

  // Serves `bytes` as the installer and offers it with `signature` (the
  // signature text; base64 is added here).
  void offer(const std::string& bytes, const std::string& signature, Route route = {}) {
    const auto file = files.path() / "installer";
    std::ofstream(file, std::ios::binary) << bytes;
    route.body_file = file.string();
    server.set_routes({{prefix + "/installer", route}});
    offer_address(server.base() + prefix + "/installer", signature);
  }
  void offer_address(const std::string& address, const std::string& signature) {
    updates->set_pending_update(PendingUpdate{std::string(kOffered), std::nullopt, address,
                                              base64(signature), ipc::json::Value()});
  }
  std::string signed_for(const std::string& bytes, std::string_view version = kOffered) const {
    return signer.signature_text(
        bytes, "ED", "timestamp:1\tfile:velkaro-installer\tversion:" + std::string(version));
  }

  Result<void> run_install() {
    return velkaro::testing::run_to_end(install_pending_update(*install));
  }

  // Waits for the installer's record; empty when it never came.
  std::string wait_for_record() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool nothing_written() const { return std::filesystem::is_empty(staging.path()); }

  testing::FeedServer& server = testing::shared_feed_server();
  testing::TestSigner signer;
  std::unique_ptr<HttpClient> http;
  testing::MemorySettings settings;
  testing::RecordingDaemon daemon;
  testing::PageRecorder pages;
  RecordingExit exit{pages};
  runtime::ManualClock clock;
  velkaro::testing::TempDir staging;
  velkaro::testing::TempDir files;
  std::filesystem::path record;
  std::string prefix;
  std::unique_ptr<Updates> updates;
  std::unique_ptr<UpdateContext> context;
  std::unique_ptr<InstallContext> install;
};

TEST_F(UpdateInstall, StopsTheDaemonFirstThenStartsTheVerifiedInstallerFromAnOwnerOnlyFolder) {
  const std::string bytes(kInstallerScript);
  offer(bytes, signed_for(bytes));
  const auto mark = server.request_count();
  std::optional<std::size_t> requests_at_stop;
  daemon.on_stop = [&] { requests_at_stop = server.request_count(); };

  auto installed = run_install();
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(wait_for_record(),
            "name velkaro-installer\nmode 700\narg --passive\narg --\narg --background\narg a b\n");
  EXPECT_EQ(requests_at_stop, mark);  // stopped before the download
  EXPECT_EQ(server.accept_headers(mark), std::vector<std::string>{"application/octet-stream"});
  EXPECT_EQ(exit.clean_ups, 1);
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(daemon.starts, 0);
  // One event, install_started, and none after it.
  EXPECT_EQ(exit.events_at_exit, 1u);
  ASSERT_EQ(pages.statuses().size(), 1u);
  EXPECT_TRUE(pages.statuses()[0].installing);

  // Exactly one folder, holding only the installer, which is this user's.
  std::vector<std::filesystem::path> folders(std::filesystem::directory_iterator(staging.path()),
                                             std::filesystem::directory_iterator());
  ASSERT_EQ(folders.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(folders[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(UpdateInstall, A404FailsWithTheStatusTextKeepsTheOfferAndStartsTheDaemonAgain) {
  server.set_routes({});
  offer_address(server.base() + prefix + "/missing", signed_for("x"));
  const auto mark = server.request_count();
  const std::string text =
      "Installing the update failed: `Download request failed with status: 404 Not Found`";
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto installed = run_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), text);
    EXPECT_EQ(server.request_count(), mark + attempt);  // each try downloads again
    EXPECT_EQ(daemon.starts, attempt);
    EXPECT_EQ(daemon.stops, attempt);
  }
  const auto statuses = pages.statuses();
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_TRUE(statuses[0].installing);
  EXPECT_FALSE(statuses[1].installing);
  EXPECT_EQ(statuses[1].error, text);
  EXPECT_EQ(current_update_status(*updates).error, text);
  EXPECT_TRUE(updates->pending_update());
  EXPECT_FALSE(exit.exit_code);
}

TEST_F(UpdateInstall, AnInstallerThatDoesNotProveItselfIsNeverWrittenOrStarted) {
  const std::string bytes(kInstallerScript);
  testing::TestSigner stranger;
  std::string changed = bytes;
  changed[changed.size() / 2] ^= 0x01;
  struct Case {
    std::string name;
    std::string served;
    std::string signature;
    std::string text;
  } cases[] = {
      {"signed for 0.9.8", bytes, signed_for(bytes, "0.9.8"),
       "The update was signed for version 0.9.8 but the update endpoint announced version 1.2.0. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
      {"no version field", bytes, signer.signature_text(bytes, "ED", "timestamp:1\tfile:x"),
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"one byte changed", changed, signed_for(bytes),
       "the installer does not match its signature: "},
      {"another key", bytes, stranger.signature_text(bytes, "ED", "version:1.2.0"),
       "the installer does not match its signature: "},
      {"build metadata differs", bytes, signed_for(bytes, "1.2.0+other"),
       "The update was signed for version 1.2.0+other but"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int starts = daemon.starts;
    offer(c.served, c.signature);
    auto installed = run_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text().rfind("Installing the update failed: " + c.text, 0), 0u)
        << installed.error().text();
    EXPECT_EQ(daemon.starts, starts + 1);
    EXPECT_TRUE(nothing_written());
  }
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(exit.clean_ups, 0);
  EXPECT_FALSE(exit.exit_code);
}

TEST_F(UpdateInstall, DownloadsOutsideTheLimitsAreRefusedBeforeAnythingIsWritten) {
  const std::string bytes(kInstallerScript);
  Route shorter;
  shorter.announced = bytes.size() - 10;  // more bytes follow than announced
  Route huge;
  huge.announced = std::size_t{600} << 20;
  struct Case {
    std::string name;
    Route route;
    std::string text;
  } cases[] = {
      {"longer than announced", shorter, "Installing the update failed: "},
      {"600 MiB announced", huge,
       "Installing the update failed: the answer is larger than 536870912 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer(bytes, signed_for(bytes), c.route);
    auto installed = run_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text().rfind(c.text, 0), 0u) << installed.error().text();
    EXPECT_TRUE(nothing_written());
  }
  // An installer address that is not https is refused before any request.
  const auto mark = server.request_count();
  offer_address("http://127.0.0.1:9/installer", signed_for(bytes));
  auto plain = run_install();
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().text(),
            "Installing the update failed: the installer address http://127.0.0.1:9/installer is "
            "not an https address");
  EXPECT_EQ(server.request_count(), mark);
  EXPECT_EQ(daemon.starts, 3);
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(UpdateInstall, ASecondInstallWhileOneRunsIsRefusedAtOnceAndAStallEndsTheFirst) {
  install->limits.stall = 1s;
  offer_address(server.base() + prefix + "/installer", signed_for("x"));
  server.set_routes({{prefix + "/installer", Route::stalled(std::string(4096, 'x'))}});
  const auto mark = server.request_count();
  auto both = [&]() -> asio::awaitable<std::pair<Result<void>, Result<void>>> {
    auto ex = co_await asio::this_coro::executor;
    std::optional<Result<void>> first;
    asio::co_spawn(
        ex, [&]() -> asio::awaitable<void> { first = co_await install_pending_update(*install); },
        asio::detached);
    asio::steady_timer timer(ex);
    while (server.request_count() == mark) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
    const auto events = pages.count();
    auto second = co_await install_pending_update(*install);
    EXPECT_EQ(pages.count(), events);  // the refusal changes no status
    while (!first) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return std::pair{std::move(*first), std::move(second)};
  };
  auto [first, second] = velkaro::testing::run_to_end(both(), 20s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "An update is already being installed");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "Installing the update failed: no data arrived for 1 seconds");
  EXPECT_EQ(daemon.stops, 1);
  EXPECT_EQ(daemon.starts, 1);
  EXPECT_EQ(pages.statuses().size(), 2u);
  EXPECT_TRUE(nothing_written());
}

TEST_F(UpdateInstall, WithoutAnOfferNothingHappens) {
  auto installed = run_install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text(), "No update to install");
  EXPECT_EQ(pages.count(), 0u);
  EXPECT_EQ(daemon.stops, 0);
  EXPECT_EQ(daemon.starts, 0);
}

TEST_F(UpdateInstall, TheInstallsFailureStaysTheResultWhenTheDaemonCannotStartAgain) {
  velkaro::testing::LogLines log;
  daemon.start_error = "This version has been withdrawn";
  // Bytes that verify but that the system cannot start: the start fails and
  // the folder goes again.
  const std::string bytes = "not a program\n";
  offer(bytes, signed_for(bytes));
  auto installed = run_install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text().rfind(
                "Installing the update failed: the system refused to start the installer: ", 0),
            0u)
      << installed.error().text();
  EXPECT_EQ(current_update_status(*updates).error, installed.error().text());
  EXPECT_TRUE(
      log.has("error Failed to restart the daemon after a failed update: This version has "
              "been withdrawn"));
  EXPECT_TRUE(nothing_written());
  EXPECT_EQ(exit.clean_ups, 1);  // the clean-up runs just before the start
  EXPECT_FALSE(exit.exit_code);
}

}  // namespace
}  // namespace velkaro::ui::updates
