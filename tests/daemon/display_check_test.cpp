#include "daemon/display_check.hpp"

#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "fake_platform.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon {
namespace {

using ipc::messages::IpcEvent;

using core::platform::PlatformMonitor;
using List = std::vector<PlatformMonitor>;

PlatformMonitor display(std::string id, std::int32_t x, double scale = 1.0) {
  return {id, id, std::nullopt, scale, x, 0, 1920, 1080, x == 0};
}

const List kOne{display("DP-1", 0)};
const List kTwo{display("DP-1", 0), display("HDMI-1", 1920)};
const List kTwoSwapped{display("HDMI-1", 1920), display("DP-1", 0)};
const List kScaled{display("DP-1", 0, 1.25)};
const List kOther{display("DP-2", 0)};

struct FilterCase {
  std::string name;
  List known;                  // last merged into the topology
  std::vector<List> listings;  // what successive checks list
  std::vector<bool> applied;   // which checks apply their listing; the third
                               // of "AddedAndRemovedWithinOnePeriod" shows
                               // that a return to the known list clears
                               // the candidate
};
class DisplayChangeFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(DisplayChangeFilterTest, AppliesAChangeSeenTwiceInARow) {
  const auto& c = GetParam();
  DisplayChangeFilter filter;
  List known = c.known;
  std::vector<bool> applied;
  for (const auto& listed : c.listings) {
    const bool apply = filter.should_apply(listed, known);
    applied.push_back(apply);
    if (apply) known = listed;  // the merge records what it applied
  }
  EXPECT_EQ(applied, c.applied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayChangeFilterTest,
    testing::Values(
        FilterCase{"Unchanged", kOne, {kOne, kOne}, {false, false}},
        FilterCase{
            "AddedIsAppliedAtTheSecondCheck", kOne, {kTwo, kTwo, kTwo}, {false, true, false}},
        FilterCase{
            "AddedAndRemovedWithinOnePeriod", kOne, {kTwo, kOne, kTwo}, {false, false, false}},
        FilterCase{"FirstChangeIsNeverApplied", kOther, {kOne, kTwo, kTwo}, {false, false, true}},
        FilterCase{"OnlyTheScaleChanged", kOne, {kScaled, kScaled}, {false, true}},
        FilterCase{"OrderCounts", kTwo, {kTwoSwapped, kTwoSwapped}, {false, true}},
        FilterCase{"FlickerIsNeverApplied",
                   kOne,
                   {kTwo, kOther, kTwo, kOther},
                   {false, false, false, false}},
        FilterCase{"NothingKnownYet", {}, {kOne, kOne}, {false, true}}),
    [](const auto& info) { return info.param.name; });

// What one check finds: a list, an enumeration error, or a fault that keeps
// the job from finishing.
struct Listing {
  enum Kind { kList, kError, kFault, kNoDisplay } kind = kList;
  List list;
};
Listing listed(List list) { return {Listing::kList, std::move(list)}; }
const Listing kError{Listing::kError, {}};
const Listing kFault{Listing::kFault, {}};
const Listing kNoDisplay{Listing::kNoDisplay, {}};

// The check on a real runtime with a hand-driven clock, a scripted platform
// and a merge and publish that record what they are given.
class DisplayCheckRun {
 public:
  explicit DisplayCheckRun(List known) {
    DaemonState start;
    start.local_displays = std::move(known);
    state_ = share_state(std::move(start));
    events_ = runtime::broadcast_channel<IpcEvent>(100);
    snapshot_ = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();
    DisplayCheckParts parts;
    parts.clock = &clock_;
    parts.make_enumerator = [this]() -> Result<std::unique_ptr<core::platform::MonitorEnumerator>> {
      std::lock_guard lock(mu_);
      const Listing next = script_.empty() ? kNoDisplay : script_.front();
      if (!script_.empty()) script_.pop_front();
      switch (next.kind) {
        case Listing::kNoDisplay:
          return fail(core::platform::platform_error("DISPLAY is not set"));
        case Listing::kFault:
          throw std::runtime_error("the display server hung up");
        case Listing::kError:
          return std::make_unique<fakes::ScriptedEnumerator>(
              std::deque<fakes::ScriptedEnumerator::Answer>{
                  fail(core::platform::platform_error("RandR is missing"))});
        case Listing::kList:
          break;
      }
      return std::make_unique<fakes::ScriptedEnumerator>(
          std::deque<fakes::ScriptedEnumerator::Answer>{next.list});
    };
    parts.merge = [this](DaemonState& s, List list) {
      std::lock_guard lock(mu_);
      merged_.push_back(list);
      s.local_displays = std::move(list);
      return ipc::records::TopologyData{};
    };
    parts.publish = [this](SharedState, EventSender,
                           ipc::records::TopologyData) -> asio::awaitable<void> {
      std::lock_guard lock(mu_);
      ++published_;
      co_return;
    };
    runtime::spawn(rt_.executor(), run_display_check(state_, events_, snapshot_, std::move(parts)),
                   "display check");
    wait_asleep();
  }

  // Lets one period pass with `listing` as what the platform reports.
  void check(Listing listing) {
    {
      std::lock_guard lock(mu_);
      script_.push_back(std::move(listing));
    }
    clock_.advance(kDisplayCheckPeriod);
    wait_asleep();
  }

  std::vector<List> merged() {
    std::lock_guard lock(mu_);
    return merged_;
  }
  int published() {
    std::lock_guard lock(mu_);
    return published_;
  }
  std::vector<std::string> ring_messages() {
    std::vector<std::string> out;
    auto guard = state_->try_read();
    EXPECT_TRUE(guard);
    if (!guard) return out;
    for (const auto& e : (*guard)->log) out.push_back(e.source + " " + e.level + " " + e.message);
    return out;
  }

 private:
  void wait_asleep() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (clock_.sleepers() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(clock_.sleepers(), 1u) << "the check did not go back to sleep";
  }

  // The runtime outlives the clock, whose end wakes the sleeping check with
  // an abort that ends it.
  runtime::Runtime rt_{2};
  runtime::ManualClock clock_;
  std::mutex mu_;
  std::deque<Listing> script_;
  std::vector<List> merged_;
  int published_ = 0;
  SharedState state_;
  EventSender events_;
  StatusSnapshot snapshot_;
};

struct RunCase {
  std::string name;
  List known;
  std::vector<Listing> checks;
  std::vector<List> merged;  // also what is published, one entry each
};
class DisplayCheckTask : public testing::TestWithParam<RunCase> {};

TEST_P(DisplayCheckTask, MergesPublishesAndNotesEachAppliedChangeOnce) {
  const auto& c = GetParam();
  DisplayCheckRun run(c.known);
  for (const auto& listing : c.checks) run.check(listing);
  EXPECT_EQ(run.merged(), c.merged);
  EXPECT_EQ(run.published(), static_cast<int>(c.merged.size()));
  std::vector<std::string> expected_ring;
  for (const auto& m : c.merged) {
    expected_ring.push_back("Topology info The displays changed; " + std::to_string(m.size()) +
                            " detected");
  }
  EXPECT_EQ(run.ring_messages(), expected_ring);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheckTask,
    testing::Values(
        RunCase{"AddedDisplay", kOne, {listed(kTwo), listed(kTwo), listed(kTwo)}, {kTwo}},
        RunCase{"AddedAndRemovedAgain", kOne, {listed(kTwo), listed(kOne), listed(kTwo)}, {}},
        RunCase{"ThreeChecksApplyTheRepeatedList",
                kOther,
                {listed(kOne), listed(kTwo), listed(kTwo)},
                {kTwo}},
        RunCase{"ScaleOnlyChange", kOne, {listed(kScaled), listed(kScaled)}, {kScaled}},
        RunCase{"FailuresThenTheOldList", kOne, {kError, kNoDisplay, kFault, listed(kOne)}, {}},
        // A failed check leaves the candidate as it was.
        RunCase{
            "AFailureBetweenTwoEqualListings", kOne, {listed(kTwo), kError, listed(kTwo)}, {kTwo}},
        RunCase{
            "AFaultBetweenTwoEqualListings", kOne, {listed(kTwo), kFault, listed(kTwo)}, {kTwo}},
        RunCase{"AnEmptyListIsIgnored",
                kOne,
                {listed({}), listed({}), listed(kTwo), listed({}), listed(kTwo)},
                {kTwo}},
        RunCase{"NoDisplayAtAll", {}, {kNoDisplay, kNoDisplay, kNoDisplay}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon
