#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/json/text_reader.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::updates {
namespace {

namespace json = ipc::json;

class RecordingPages : public shell::PageEventSink {
 public:
  Result<void> emit_to_pages(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::string(payload));
    if (failing) return fail("the window is gone");
    return {};
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  bool failing = false;
};

TEST(UpdateState, StartsWithTheFirstStartStatus) {
  const auto updates = new_update_state("0.9.6", UpdatePolicy{}, "https://updates.invalid/velkaro");
  EXPECT_EQ(update_status_json(current_update_status(*updates)),
            R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,)"
            R"("installing":false,"available":null,"lastChecked":null,"error":null,)"
            R"("support":"supported","downloadUrl":null})");
  const auto no_source = new_update_state("0.9.6", UpdatePolicy{}, "");
  const auto status = current_update_status(*no_source);
  EXPECT_FALSE(status.enabled);
  EXPECT_FALSE(status.beta_available);
}

TEST(UpdateState, AStoredWithdrawingPolicyHoldsFromTheStart) {
  UpdatePolicy stored;
  stored.withdraw_below = "1.0.0";
  stored.download_url = "https://example.invalid/download";
  stored.release = "1.0.0";
  stored.signed_at = 12;
  const auto updates = new_update_state("0.9.6", stored, "https://updates.invalid/velkaro");
  const auto status = current_update_status(*updates);
  EXPECT_EQ(status.support, UpdateSupport::kWithdrawn);
  EXPECT_EQ(status.download_url, "https://example.invalid/download");
  EXPECT_EQ(updates->policy(), stored);
  EXPECT_EQ(updates->pending_update(), std::nullopt);
}

TEST(UpdateState, EveryChangeSendsTheStatusThatFollowsIt) {
  const auto updates = new_update_state("0.9.6", UpdatePolicy{}, "https://updates.invalid/velkaro");
  RecordingPages pages;
  UpdatePolicy required;
  required.force_update_below = "1.0.0";
  required.download_url = "https://example.invalid/";
  required.release = "1.0.0";

  struct Step {
    UpdateChange change;
    std::string status;  // the whole status after the change
  } steps[] = {
      {change::CheckStarted{},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":true,"installing":false,"available":null,"lastChecked":null,"error":null,"support":"supported","downloadUrl":null})"},
      {change::UpdateFound{UpdateOffer{"1.0.0", std::nullopt}, 100, required},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":["1.0.0",null],"lastChecked":100,"error":null,"support":"updateRequired","downloadUrl":"https://example.invalid/"})"},
      {change::CheckFailed{200, "the feed is not reachable"},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":["1.0.0",null],"lastChecked":200,"error":"the feed is not reachable","support":"updateRequired","downloadUrl":"https://example.invalid/"})"},
      {change::CheckStarted{},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":true,"installing":false,"available":["1.0.0",null],"lastChecked":200,"error":null,"support":"updateRequired","downloadUrl":"https://example.invalid/"})"},
      {change::CheckRefused{300, "replayed"},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":null,"lastChecked":300,"error":"replayed","support":"updateRequired","downloadUrl":"https://example.invalid/"})"},
      {change::UpdateFound{UpdateOffer{"1.0.1", "Fixes \"quotes\""}, 400, UpdatePolicy{}},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":["1.0.1","Fixes \"quotes\""],"lastChecked":400,"error":"replayed","support":"supported","downloadUrl":null})"},
      {change::InstallStarted{},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":true,"available":["1.0.1","Fixes \"quotes\""],"lastChecked":400,"error":null,"support":"supported","downloadUrl":null})"},
      {change::InstallFailed{"the download broke off"},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":["1.0.1","Fixes \"quotes\""],"lastChecked":400,"error":"the download broke off","support":"supported","downloadUrl":null})"},
      {change::OfferCleared{},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":null,"lastChecked":400,"error":"the download broke off","support":"supported","downloadUrl":null})"},
      {change::NoUpdate{500},
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":null,"lastChecked":500,"error":"the download broke off","support":"supported","downloadUrl":null})"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_TRUE(emit_update_status(*updates, pages, steps[i].change)) << i;
    ASSERT_EQ(pages.events.size(), i + 1);
    EXPECT_EQ(pages.events[i].first, "update-status");
    EXPECT_EQ(pages.events[i].second, steps[i].status) << "step " << i;
    EXPECT_EQ(pages.events[i].second, update_status_json(current_update_status(*updates)));
  }
}

TEST(UpdateState, CheckTimeIsWholeSecondsSince1970OrNone) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  struct Case {
    system_clock::time_point now;
    std::optional<std::uint64_t> last_checked;
  } cases[] = {
      {epoch, 0},
      {epoch + milliseconds(1999), 1},
      {epoch + seconds(1'700'000'000), 1'700'000'000},
      {epoch - milliseconds(500), std::nullopt},
      {epoch - seconds(2), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_time(c.now), c.last_checked)
        << duration_cast<milliseconds>(c.now.time_since_epoch()).count();
  }
}

TEST(UpdateState, AFailedEmitStillChangesTheStatus) {
  const auto updates = new_update_state("0.9.6", UpdatePolicy{}, "");
  RecordingPages pages;
  pages.failing = true;
  auto sent = emit_update_status(*updates, pages, change::CheckStarted{});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(), "the window is gone");
  EXPECT_TRUE(current_update_status(*updates).checking);
}

TEST(UpdateState, StatusRecordsReadBackAsWritten) {
  UpdateStatus status;
  status.current_version = "1.0.0-beta.2";
  status.available = UpdateOffer{"1.0.0", std::nullopt};
  status.last_checked = 18446744073709551615u;
  status.error = "line\nbreak";
  status.support = UpdateSupport::kWithdrawn;
  auto parsed = json::parse_json(update_status_json(status));
  ASSERT_TRUE(parsed);
  auto back = json::read_record<UpdateStatus>(*parsed);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, status);

  auto policy = json::read_record<UpdatePolicy>(
      *json::parse_json(R"({"release":"1.0.0","future":[1],"signedAt":3})"));
  ASSERT_TRUE(policy) << policy.error().text();
  EXPECT_EQ(policy->release, "1.0.0");
  EXPECT_EQ(policy->signed_at, 3u);
  EXPECT_EQ(policy->withdraw_below, std::nullopt);
}

TEST(UpdateState, PolicyNestsInThePrettySettingsFile) {
  UpdatePolicy policy;
  policy.withdraw_below = "1.0.0";
  policy.signed_at = 9;
  std::string out;
  json::Writer w(out, json::Writer::Style::kIndented);
  w.begin_object();
  w.key("autoInstallUpdates");
  w.boolean(true);
  w.key("updatePolicy");
  json::write_record(w, policy);
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"autoInstallUpdates\": true,\n"
            "  \"updatePolicy\": {\n"
            "    \"forceUpdateBelow\": null,\n"
            "    \"withdrawBelow\": \"1.0.0\",\n"
            "    \"downloadUrl\": null,\n"
            "    \"release\": null,\n"
            "    \"signedAt\": 9\n"
            "  }\n"
            "}");
}

// Changes from many threads: each event is a whole, readable status, and
// the last one sent agrees with the state.
TEST(UpdateState, ConcurrentChangesEachSendAWholeRecord) {
  const auto updates = new_update_state("0.9.6", UpdatePolicy{}, "https://updates.invalid/v");
  RecordingPages pages;
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const auto time = static_cast<std::uint64_t>(t * kRounds + i);
        (void)emit_update_status(*updates, pages, change::CheckStarted{});
        if (i % 2 == 0) {
          (void)emit_update_status(
              *updates, pages,
              change::UpdateFound{UpdateOffer{"1.0.0", std::nullopt}, time, UpdatePolicy{}});
        } else {
          (void)emit_update_status(*updates, pages, change::CheckFailed{time, "offline"});
        }
        (void)current_update_status(*updates);
        updates->set_policy(UpdatePolicy{});
        (void)updates->policy();
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(pages.events.size(), std::size_t{kThreads * kRounds * 2});
  for (const auto& [event, payload] : pages.events) {
    auto parsed = json::parse_json(payload);
    ASSERT_TRUE(parsed) << payload;
    ASSERT_TRUE(json::read_record<UpdateStatus>(*parsed)) << payload;
  }
  const auto last = current_update_status(*updates);
  EXPECT_FALSE(last.checking);
  EXPECT_TRUE(last.last_checked.has_value());
}

}  // namespace
}  // namespace velkaro::ui::updates
