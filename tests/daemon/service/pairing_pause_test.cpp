#include "daemon/service/pairing_pause.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::service {
namespace {

using namespace std::chrono_literals;
namespace ev = ipc::messages::event;

class PairingPauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    state_ = share_state(std::move(*made));
  }
  bool check() { return rt_.block_on(pairing_pause_check(state_, clock_)); }
  void record() { rt_.block_on(record_pairing_break(state_, events_, clock_)); }
  int notices() {
    int n = 0;
    while (auto e = events_rx_.try_receive()) {
      if (const auto* notice = std::get_if<ev::Notice>(&*e)) {
        EXPECT_EQ(notice->title, "Pairing paused");
        EXPECT_EQ(notice->body, kPairingPausedBody);
        ++n;
      }
    }
    return n;
  }
  std::size_t breaks() {
    return rt_.block_on([](SharedState s) -> asio::awaitable<std::size_t> {
      auto guard = co_await s->read();
      co_return guard->pairing_breaks.size();
    }(state_));
  }

  velkaro::testing::TempDir config_;
  runtime::Runtime rt_{2};
  runtime::ManualClock clock_;
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(16);
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> events_rx_ = events_.subscribe();
};

TEST_F(PairingPauseTest, ThreeBreaksWithinAMinutePauseUntilTheFirstIsAMinuteOld) {
  EXPECT_FALSE(check());
  EXPECT_EQ(breaks(), 0u);
  record();
  clock_.advance(10s);
  record();
  EXPECT_EQ(notices(), 0);
  clock_.advance(10s);
  record();
  EXPECT_EQ(notices(), 1);
  clock_.advance(10s);
  EXPECT_TRUE(check());
  // A session that passed its check before the pause began still records;
  // the pause is announced only once.
  record();
  EXPECT_EQ(notices(), 0);
  clock_.advance(30s);  // the first break is 60 s old
  EXPECT_TRUE(check()) << "the breaks at 10 s, 20 s and 30 s still count";
  EXPECT_EQ(breaks(), 3u);
  clock_.advance(20s);
  EXPECT_FALSE(check());
  EXPECT_EQ(breaks(), 1u);
}

TEST_F(PairingPauseTest, ABreakCountsUntilItsAgeReachesSixtyWholeSeconds) {
  struct Case {
    std::chrono::milliseconds age;
    bool counts;
  };
  for (const Case c :
       {Case{59'900ms, true}, Case{59'999ms, true}, Case{60'000ms, false}, Case{61'000ms, false}}) {
    SCOPED_TRACE(c.age.count());
    record();
    record();
    record();
    clock_.advance(c.age);
    EXPECT_EQ(check(), c.counts);
    clock_.advance(61s);
    EXPECT_FALSE(check());
    (void)notices();
  }
}

TEST_F(PairingPauseTest, ABreakAfterTheFirstLeftTheWindowDoesNotPause) {
  record();
  clock_.advance(30s);
  record();
  clock_.advance(31s);
  record();
  EXPECT_EQ(notices(), 0);
  EXPECT_FALSE(check());
  EXPECT_EQ(breaks(), 2u);
}

}  // namespace
}  // namespace velkaro::daemon::service
