// The update task on a driven clock, and the update commands, with a
// scripted feed: six hours take milliseconds.

#include "ui/updates/update_task.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "async_test.hpp"
#include "log_lines.hpp"
#include "runtime/runtime.hpp"
#include "test_signer.hpp"
#include "ui/updates/update_commands.hpp"
#include "update_fakes.hpp"

namespace velkaro::ui::updates {
namespace {

namespace json = ipc::json;
using namespace std::chrono_literals;
using testing::base64;

constexpr std::string_view kBase = "https://updates.invalid/velkaro";

class UpdateTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    updates = new_update_state("0.9.6", UpdatePolicy{}, kBase);
    context = std::make_shared<UpdateContext>(
        UpdateContext{*updates,
                      pages,
                      settings,
                      daemon,
                      http,
                      clock,
                      std::string(kBase),
                      updater_plugin_settings(base64(signer.public_key_text())),
                      updater_targets(),
                      {}});
  }

  void offer(std::string_view version, std::string_view rules = "") {
    const std::string release = R"({"version":")" + std::string(version) +
                                R"(","channel":"stable")" + std::string(rules) + "}";
    http.answer_with(200, testing::signed_feed_manifest(signer, version, release));
  }

  // Runs the io context until `done` holds; the feed's answers come back
  // from the blocking pool, so this is a bounded loop, not a sleep.
  template <typename F>
  bool run_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.run_for(2ms);
    }
    return done();
  }
  // Lets the task reach its next wait: every coroutine but the task is idle
  // then, and the task sleeps on the clock.
  bool settled() {
    return run_until(
        [&] { return clock.sleepers() == 1 && !current_update_status(*updates).checking; });
  }

  void start_task() {
    asio::co_spawn(
        io,
        update_task(context,
                    [this]() -> asio::awaitable<Result<void>> {
                      ++installs;
                      co_return fail("Installing the update failed: the test installs nothing");
                    }),
        asio::detached);
    ASSERT_TRUE(run_until([&] { return clock.sleepers() == 1; }));
  }

  // A check's feed request may still be out on the blocking pool when a case
  // ends; its answer is posted to `io`, which must outlive it.
  void TearDown() override {
    EXPECT_TRUE(asio::use_service<runtime::detail::BlockingJobs>(io).wait_idle(10s));
  }

  asio::io_context io;
  testing::TestSigner signer;
  testing::ScriptedHttp http;
  testing::MemorySettings settings;
  testing::RecordingDaemon daemon;
  testing::PageRecorder pages;
  runtime::ManualClock clock;
  std::unique_ptr<Updates> updates;
  std::shared_ptr<UpdateContext> context;
  int installs = 0;
};

TEST_F(UpdateTaskTest, ChecksAfterTwentySecondsThenSixHoursAfterTheEndOfEachPass) {
  start_task();
  // A check from the page does not move the task's first check.
  ASSERT_TRUE(velkaro::testing::run_to_end(io, check_for_update(*context)));
  EXPECT_EQ(http.count(), 1u);
  clock.advance(19s);
  ASSERT_TRUE(settled());
  EXPECT_EQ(http.count(), 1u);
  clock.advance(1s);
  ASSERT_TRUE(run_until([&] { return http.count() == 2; }));
  ASSERT_TRUE(settled());

  // A pass that takes 30 s: the pause is counted from its end.
  http.answer = [this](const std::string&) {
    clock.advance(30s);
    return HttpResponse{204, ""};
  };
  clock.advance(kUpdateCheckPause);
  ASSERT_TRUE(run_until([&] { return http.count() == 3; }));
  ASSERT_TRUE(settled());
  http.answer_with(204);
  clock.advance(kUpdateCheckPause - 1s);
  ASSERT_TRUE(settled());
  EXPECT_EQ(http.count(), 3u);
  clock.advance(1s);
  ASSERT_TRUE(run_until([&] { return http.count() == 4; }));
  EXPECT_EQ(http.addresses.front(), std::string(kBase) + "/latest.json");
}

TEST_F(UpdateTaskTest, InstallsOnlyWhatTheRulesAllowWithoutTheUser) {
  struct Case {
    std::string what;
    std::string version;
    std::string rules;
    bool auto_install;
    int installs;
  } cases[] = {
      {"a patch with auto-install on", "0.9.7", "", true, 1},
      {"a patch with auto-install off", "0.9.8", "", false, 0},
      {"a required update with auto-install off", "0.9.9",
       R"(,"force_update_below":"0.9.9","signed_at":1)", false, 1},
      {"the next major version, required", "1.0.0",
       R"(,"force_update_below":"1.0.0","signed_at":2)", true, 0},
  };
  velkaro::testing::LogLines log;
  start_task();
  auto pause = kFirstUpdateCheckDelay;
  for (const auto& c : cases) {
    settings.auto_install = c.auto_install;
    offer(c.version, c.rules);
    const int before = installs;
    const auto asked = http.count();
    clock.advance(pause);
    pause = kUpdateCheckPause;
    ASSERT_TRUE(run_until([&] { return http.count() == asked + 1; })) << c.what;
    ASSERT_TRUE(settled()) << c.what;
    EXPECT_EQ(current_update_status(*updates).available->version, c.version) << c.what;
    EXPECT_EQ(installs - before, c.installs) << c.what;
  }
  EXPECT_TRUE(log.has("error Installing the update failed: the test installs nothing"));
}

TEST_F(UpdateTaskTest, AFailingFeedIsLoggedOncePerPassAndNeverEndsTheTask) {
  velkaro::testing::LogLines log;
  http.fail_with("Could not connect: the network is down");
  start_task();
  clock.advance(kFirstUpdateCheckDelay);
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(run_until([&] { return http.count() == static_cast<std::size_t>(pass); }));
    ASSERT_TRUE(settled());
    clock.advance(kUpdateCheckPause);
  }
  int lines = 0;
  for (const auto& line : log.lines()) {
    if (line == "error Update check failed: Could not connect: the network is down") ++lines;
  }
  EXPECT_EQ(lines, 3);
}

TEST(UpdateTaskSpawn, StartsOnlyWithAStableFeed) {
  auto updates = new_update_state("0.9.6", UpdatePolicy{}, "");
  testing::ScriptedHttp http;
  testing::MemorySettings settings;
  testing::RecordingDaemon daemon;
  testing::PageRecorder pages;
  runtime::ManualClock clock;
  auto context = std::make_shared<UpdateContext>(UpdateContext{
      *updates, pages, settings, daemon, http, clock, "", json::Value(), updater_targets(), {}});
  asio::io_context io;
  EXPECT_FALSE(spawn_update_task(io.get_executor(), context, {}));
  EXPECT_EQ(clock.sleepers(), 0u);
}

using UpdateCommands = UpdateTaskTest;

json::Value enabled(json::Value v) {
  json::Value::Object args;
  args.push_back({"enabled", std::move(v)});
  return json::Value::object(std::move(args));
}

TEST_F(UpdateCommands, CheckForUpdateAnswersTheStatusOrTheCheckFailure) {
  offer("0.9.7");
  auto found = velkaro::testing::run_to_end(io, check_for_update(*context));
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, current_update_status(*updates));
  EXPECT_EQ(found->available->version, "0.9.7");

  http.fail_with("Could not connect: the network is down");
  auto failed = velkaro::testing::run_to_end(io, check_for_update(*context));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Update check failed: Could not connect: the network is down");
}

TEST_F(UpdateCommands, SetBetaUpdatesSavesForgetsShowsChecksAndAnswersInThatOrder) {
  offer("0.9.7");
  ASSERT_TRUE(velkaro::testing::run_to_end(io, check_for_update(*context)));
  velkaro::testing::LogLines log;
  http.fail_with("Could not connect: the network is down");
  // The value already saved still forgets, shows and checks.
  const auto events = pages.count();
  auto answer = velkaro::testing::run_to_end(
      io, set_beta_updates(*context, enabled(json::Value::boolean(false))));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(updates->pending_update(), std::nullopt);
  const auto shown = pages.statuses(events);
  ASSERT_EQ(shown.size(), 3u);  // offer cleared, check started, check failed
  EXPECT_EQ(shown[0].available, std::nullopt);
  EXPECT_FALSE(shown[0].checking);
  EXPECT_EQ(answer->error, "Update check failed: Could not connect: the network is down");
  EXPECT_TRUE(log.has("warning Update check failed: Could not connect: the network is down"));

  // On: the beta feed is asked for.
  http.answer_with(204);
  ASSERT_TRUE(velkaro::testing::run_to_end(
      io, set_beta_updates(*context, enabled(json::Value::boolean(true)))));
  EXPECT_TRUE(settings.beta);
  EXPECT_EQ(http.addresses.back(), std::string(kBase) + "/beta.json");
}

TEST_F(UpdateCommands, SetBetaUpdatesChangesNothingWhenItCannotSaveOrReadItsArgument) {
  offer("0.9.7");
  ASSERT_TRUE(velkaro::testing::run_to_end(io, check_for_update(*context)));
  const auto status = current_update_status(*updates);
  const auto events = pages.count();
  const auto asked = http.count();
  settings.save_error = "Failed to write UI settings: Permission denied (os error 13)";
  struct Case {
    json::Value args;
    std::string error;
  } cases[] = {
      {enabled(json::Value::boolean(true)), *settings.save_error},
      {json::Value::object({}),
       "invalid args `enabled` for command `set_beta_updates`: missing required key"},
      {enabled(json::Value::string("true")),
       "invalid args `enabled` for command `set_beta_updates`: expected a boolean"},
  };
  for (const auto& c : cases) {
    auto answer = velkaro::testing::run_to_end(io, set_beta_updates(*context, c.args));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), c.error);
  }
  EXPECT_FALSE(settings.beta);
  EXPECT_EQ(current_update_status(*updates), status);
  EXPECT_TRUE(updates->pending_update().has_value());
  EXPECT_EQ(pages.count(), events);
  EXPECT_EQ(http.count(), asked);
}

}  // namespace
}  // namespace velkaro::ui::updates
