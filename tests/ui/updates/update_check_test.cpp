// One check of the feed, end to end: a loopback HTTPS server serves
// manifests signed at run time, and the settings file, the daemon and the
// page are recording stand-ins.

#include "ui/updates/update_check.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async_test.hpp"
#include "feed_server.hpp"
#include "ipc/json/writer.hpp"
#include "log_lines.hpp"
#include "runtime/runtime.hpp"
#include "test_signer.hpp"
#include "ui/updates/http_client.hpp"
#include "ui/updates/update_feed.hpp"
#include "update_fakes.hpp"

namespace velkaro::ui::updates {
namespace {

namespace json = ipc::json;
using testing::base64;
using testing::Route;

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform_http_client(server.certificate());
    ASSERT_TRUE(made) << made.error().text();
    http = std::move(*made);
    base = server.base() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    updates = new_update_state("0.9.6", UpdatePolicy{}, base);
    context = std::make_unique<UpdateContext>(
        UpdateContext{*updates,
                      pages,
                      settings,
                      daemon,
                      *http,
                      clock,
                      base,
                      updater_plugin_settings(base64(signer.public_key_text())),
                      updater_targets(),
                      {}});
  }

  Result<bool> check() { return velkaro::testing::run_to_end(check_for_updates(*context)); }
  std::string path(std::string_view feed) const {
    return base.substr(server.base().size()) + std::string(feed);
  }
  // Serves `manifest` at the stable feed (and only there).
  void serve(const std::string& manifest) {
    server.set_routes({{path("/latest.json"), Route::ok(manifest)}});
  }
  std::string release(std::string_view version, std::string_view rules = "",
                      std::string_view channel = "stable") {
    return std::string(R"({"version":")") + std::string(version) + R"(","channel":")" +
           std::string(channel) + "\"" + std::string(rules) + "}";
  }

  testing::FeedServer& server = testing::shared_feed_server();
  testing::TestSigner signer;
  std::unique_ptr<HttpClient> http;
  testing::MemorySettings settings;
  testing::RecordingDaemon daemon;
  testing::PageRecorder pages;
  runtime::ManualClock clock;
  std::string base;
  std::unique_ptr<Updates> updates;
  std::unique_ptr<UpdateContext> context;
};

TEST_F(UpdateCheck, NothingNewerOnOfferLeavesNoOfferAndNoError) {
  for (const auto& answer : {Route::answer(204), Route::ok(testing::signed_feed_manifest(
                                                     signer, "0.9.6", release("0.9.6")))}) {
    updates->set_pending_update(PendingUpdate{"1.0.0", {}, "u", "s", {}});
    server.set_routes({{path("/latest.json"), answer}});
    const auto before = pages.count();
    auto result = check();
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_FALSE(*result);
    const auto events = pages.statuses(before);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].checking);
    const auto status = current_update_status(*updates);
    EXPECT_EQ(events[1], status);
    EXPECT_FALSE(status.checking);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(status.available, std::nullopt);
    EXPECT_TRUE(status.last_checked.has_value());
    EXPECT_EQ(updates->pending_update(), std::nullopt);
    EXPECT_EQ(updates->policy(), UpdatePolicy{});
  }
}

TEST_F(UpdateCheck, AnAcceptedOfferShowsTheSignedNotesAndKeepsTheInstaller) {
  serve(testing::signed_feed_manifest(signer, "1.0.0",
                                      release("1.0.0", R"(,"notes":"signed notes")")));
  auto result = check();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(*result);
  const auto status = current_update_status(*updates);
  EXPECT_EQ(status.available, (UpdateOffer{"1.0.0", "signed notes"}));
  const auto pending = updates->pending_update();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->download_url, "https://downloads.invalid/velkaro-1.0.0");
  EXPECT_EQ(pending->signature, "installer signature");
  EXPECT_EQ(updates->policy().release, "1.0.0");
  EXPECT_EQ(settings.policy.release, "1.0.0");
  EXPECT_EQ(server.accept_headers().back(), "application/json");
}

TEST_F(UpdateCheck, AFailedFetchKeepsAnEarlierOffer) {
  serve(testing::signed_feed_manifest(signer, "1.0.0", release("1.0.0")));
  ASSERT_TRUE(check());
  const auto offer = current_update_status(*updates).available;
  ASSERT_TRUE(offer);

  std::string big(2 << 20, ' ');
  big[0] = '{';
  big.back() = '}';
  struct Case {
    Route answer;
    std::string error;
  } cases[] = {
      {Route::answer(404),
       "Update check failed: Could not fetch a valid release JSON from the "
       "remote"},
      {Route::ok(big), "Update check failed: the answer is larger than 1048576 bytes"},
      {Route::ok(R"({"version":"v2"})"),
       "Update check failed: `version` \"v2\" is not a semantic version"},
      {Route::ok(R"({"version":"2.0.0","pub_date":"yesterday","url":"u","signature":"s"})"),
       "Update check failed: `pub_date` \"yesterday\" is not an RFC 3339 time"},
      {Route::ok(R"({"version":"2.0.0","platforms":{"plan9-mips":{"url":"u","signature":"s"}}})"),
       "Update check failed: None of the fallback platforms `" + updater_targets()[0] + ", " +
           updater_targets()[1] + "` were found in the response `platforms` object"},
      {Route::ok(R"({"version":"2.0.0","signature":"s"})"),
       "Update check failed: the `url` field was not set on the updater response"},
      {Route::ok(R"({"version":"2.0.0","url":"u"})"),
       "Update check failed: the `signature` field was not set on the updater response"},
      {Route::ok("not json"), "Update check failed: error decoding response body: "},
  };
  for (const auto& c : cases) {
    server.set_routes({{path("/latest.json"), c.answer}});
    auto result = check();
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().text().substr(0, c.error.size()), c.error);
    const auto status = current_update_status(*updates);
    EXPECT_EQ(status.error, result.error().text());
    EXPECT_EQ(status.available, offer) << c.error;
    EXPECT_TRUE(updates->pending_update().has_value()) << c.error;
  }
}

TEST_F(UpdateCheck, EndsBeforeAnyRequestWithoutAnHttpsFeed) {
  const std::string plain = "http" + base.substr(5);
  struct Case {
    std::string base;
    std::string error;
  } cases[] = {
      {plain, "Invalid update URL " + plain +
                  "/latest.json: The configured updater endpoint must use a secure protocol "
                  "like `https`."},
      {"", "This build has no update source"},
      {"https://exa mple.invalid", "Invalid update URL https://exa mple.invalid/latest.json: "},
  };
  for (const auto& c : cases) {
    context->base_address = c.base;
    const auto requests = server.request_count();
    auto result = check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text().substr(0, c.error.size()), c.error);
    EXPECT_EQ(pages.count(), 0u);
    EXPECT_EQ(server.request_count(), requests);
    EXPECT_FALSE(current_update_status(*updates).checking);
  }
}

TEST_F(UpdateCheck, TheBetaChannelIsAskedForAndFollowedOnlyWhenTheSettingIsOn) {
  const auto manifest =
      testing::signed_feed_manifest(signer, "1.0.0-beta.1", release("1.0.0-beta.1", "", "beta"));
  server.set_routes(
      {{path("/latest.json"), Route::ok(manifest)}, {path("/beta.json"), Route::ok(manifest)}});
  settings.beta = true;
  const auto mark = server.request_count();
  auto on = check();
  ASSERT_TRUE(on) << on.error().text();
  EXPECT_TRUE(*on);
  settings.beta = false;
  auto off = check();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().text(),
            "Ignored the update to Velkaro 1.0.0-beta.1: it was released to the beta channel, "
            "which this app does not follow");
  EXPECT_EQ(server.requested_paths(mark),
            (std::vector<std::string>{path("/beta.json"), path("/latest.json")}));
  EXPECT_EQ(current_update_status(*updates).available, std::nullopt);
  EXPECT_EQ(updates->pending_update(), std::nullopt);
}

TEST_F(UpdateCheck, AnOlderManifestServedAgainIsRefusedAndTheRulesStay) {
  serve(testing::signed_feed_manifest(signer, "1.0.0", release("1.0.0", R"(,"signed_at":200)")));
  ASSERT_TRUE(check());
  const auto followed = updates->policy();
  serve(testing::signed_feed_manifest(signer, "1.0.0", release("1.0.0", R"(,"signed_at":100)")));
  auto again = check();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(),
            "Ignored the update to Velkaro 1.0.0: it was signed before the rules this app "
            "follows, so the manifest is an earlier one served again");
  EXPECT_EQ(updates->policy(), followed);
  EXPECT_EQ(settings.policy, followed);
  EXPECT_EQ(settings.policy_writes, 1);
}

TEST_F(UpdateCheck, AWithdrawalStopsTheDaemonOnceAndItsEndStartsItAgain) {
  velkaro::testing::LogLines log;
  const auto withdrawing = testing::signed_feed_manifest(
      signer, "1.0.0", release("1.0.0", R"(,"withdraw_below":"1.0.0","signed_at":1)"));
  serve(withdrawing);
  ASSERT_TRUE(check());
  EXPECT_EQ(current_update_status(*updates).support, UpdateSupport::kWithdrawn);
  EXPECT_EQ(daemon.stops, 1);
  EXPECT_EQ(settings.policy.withdraw_below, "1.0.0");
  EXPECT_TRUE(log.has("warning This version has been withdrawn; stopping the background service"));

  // The same release again: no line, no stop, no write.
  const auto lines = log.lines().size();
  ASSERT_TRUE(check());
  EXPECT_EQ(daemon.stops, 1);
  EXPECT_EQ(settings.policy_writes, 1);
  for (std::size_t i = lines; i < log.lines().size(); ++i) {
    EXPECT_EQ(log.lines()[i].find("withdrawn"), std::string::npos) << log.lines()[i];
  }

  // A release that lifts it: the daemon starts; a failed start is logged
  // and the check still succeeds.
  daemon.start_error = "the daemon would not answer";
  serve(testing::signed_feed_manifest(signer, "1.0.1", release("1.0.1", R"(,"signed_at":2)")));
  auto lifted = check();
  ASSERT_TRUE(lifted) << lifted.error().text();
  EXPECT_TRUE(*lifted);
  EXPECT_EQ(daemon.starts, 1);
  EXPECT_EQ(current_update_status(*updates).support, UpdateSupport::kSupported);
  EXPECT_TRUE(log.has("info This version is no longer withdrawn; starting the background service"));
  EXPECT_TRUE(log.has("error Failed to start the daemon: the daemon would not answer"));
}

TEST_F(UpdateCheck, RulesThatCannotBeSavedStillHoldForThisRun) {
  velkaro::testing::LogLines log;
  settings.save_error = "Failed to write UI settings: disk full";
  serve(testing::signed_feed_manifest(signer, "1.0.0",
                                      release("1.0.0", R"(,"withdraw_below":"1.0.0")")));
  ASSERT_TRUE(check());
  EXPECT_EQ(updates->policy().withdraw_below, "1.0.0");
  EXPECT_EQ(daemon.stops, 1);
  EXPECT_TRUE(log.has("error Failed to write UI settings: disk full"));
}

// A page that holds the first offer's "update-status" until it is let go,
// so that a second check can run to its end in between.
class HeldPage : public shell::PageEventSink {
 public:
  Result<void> emit_to_pages(std::string_view, std::string_view payload) override {
    if (payload.find(R"("available":[")") == std::string_view::npos) return {};
    std::unique_lock lock(mutex_);
    if (held_once_) return {};
    held_once_ = true;
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    return {};
  }
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_once_ = false;
  bool holding_ = false;
};

TEST_F(UpdateCheck, ACheckThatEndsLastNeverPutsBackOlderRules) {
  HeldPage held;
  auto slow_context = std::make_unique<UpdateContext>(UpdateContext{*updates,
                                                                    held,
                                                                    settings,
                                                                    daemon,
                                                                    *http,
                                                                    clock,
                                                                    base,
                                                                    context->plugin_settings,
                                                                    updater_targets(),
                                                                    {}});

  runtime::Runtime rt(2);
  // The older rules: nothing required.
  serve(testing::signed_feed_manifest(signer, "1.0.0", release("1.0.0", R"(,"signed_at":100)")));
  std::promise<Result<bool>> slow_result;
  asio::co_spawn(
      rt.executor(),
      [&]() -> asio::awaitable<void> {
        slow_result.set_value(co_await check_for_updates(*slow_context));
        co_return;
      },
      asio::detached);
  held.wait_until_held();

  // The newer rules, from a check that starts later and ends first.
  serve(testing::signed_feed_manifest(
      signer, "1.1.0", release("1.1.0", R"(,"force_update_below":"1.0.0","signed_at":200)")));
  auto fast_result = rt.block_on(check_for_updates(*context));
  ASSERT_TRUE(fast_result) << fast_result.error().text();
  held.let_go();
  auto slow_end = slow_result.get_future().get();
  ASSERT_TRUE(slow_end) << slow_end.error().text();

  EXPECT_EQ(updates->policy().release, "1.1.0");
  EXPECT_EQ(settings.policy.release, "1.1.0");
  EXPECT_EQ(current_update_status(*updates).support, UpdateSupport::kUpdateRequired);
  rt.stop();
}

}  // namespace
}  // namespace velkaro::ui::updates
