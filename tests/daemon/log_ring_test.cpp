#include "daemon/log_ring.hpp"

#include <gtest/gtest.h>

#include "async_test.hpp"

namespace velkaro::daemon {
namespace {

using ipc::messages::IpcEvent;

TEST(LogRingTest, The501stPushDropsTheOldestAndEveryPushIsAnEvent) {
  auto state = share_state(DaemonState{});
  auto events = runtime::broadcast_channel<IpcEvent>(1000);
  auto receiver = events.subscribe();
  auto pushes = [&]() -> asio::awaitable<void> {
    for (int i = 1; i <= 501; ++i) {
      co_await push_daemon_log(state, events, "info", "Network", "entry " + std::to_string(i));
    }
  };
  testing::run_to_end(pushes());
  auto guard = state->try_read();
  ASSERT_TRUE(guard.has_value());
  ASSERT_EQ((*guard)->log.size(), 500u);
  EXPECT_EQ((*guard)->log.front().message, "entry 2");
  EXPECT_EQ((*guard)->log.back().message, "entry 501");
  for (int i = 1; i <= 501; ++i) {
    auto event = receiver.try_receive();
    ASSERT_TRUE(event.has_value()) << i;
    EXPECT_EQ(std::get<ipc::messages::event::DaemonLog>(*event).record.message,
              "entry " + std::to_string(i));
  }
}

TEST(LogRingTest, EntriesOfOneMillisecondGetDistinctIdsWithTheSharedPrefix) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234));
  auto a = make_log_entry(now, "warn", "Input", "a");
  auto b = make_log_entry(now, "warn", "Input", "b");
  EXPECT_TRUE(a.id.starts_with("1234-Input-warn-"));
  EXPECT_TRUE(b.id.starts_with("1234-Input-warn-"));
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.timestamp_ms, 1234u);
}

TEST(LogRingTest, AClockBeforeTheEpochGivesTimeZero) {
  const auto before = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  auto entry = make_log_entry(before, "error", "Server", "x");
  EXPECT_EQ(entry.timestamp_ms, 0u);
  EXPECT_TRUE(entry.id.starts_with("0-Server-error-"));
}

}  // namespace
}  // namespace velkaro::daemon
