#include "runtime/broadcast.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async_test.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;
using velkaro::testing::run_to_end;

struct LagCase {
  std::string name;
  std::size_t capacity;
  int sent;              // values 0..sent-1 sent before the slow receiver reads
  std::uint64_t lagged;  // 0: no lag report
  int resumes_at;        // the first value read after the report
};

class BroadcastLag : public ::testing::TestWithParam<LagCase> {};

TEST_P(BroadcastLag, SlowReceiverLearnsHowManyItLostAndResumesAtTheOldestHeld) {
  const auto& c = GetParam();
  auto tx = broadcast_channel<int>(c.capacity);
  auto slow = tx.subscribe();
  for (int i = 0; i < c.sent; ++i) tx.send(i);
  auto first = run_to_end(slow.receive());
  if (c.lagged == 0) {
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, c.resumes_at);
    return;
  }
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), (BroadcastError{BroadcastError::Kind::kLagged, c.lagged}));
  // The report comes once; reading then goes on with every value still held.
  for (int expected = c.resumes_at; expected < c.sent; ++expected) {
    auto next = run_to_end(slow.receive());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BroadcastLag,
                         ::testing::Values(LagCase{"WithinCapacity", 4, 4, 0, 0},
                                           LagCase{"OneOver", 4, 5, 1, 1},
                                           LagCase{"FarBehind", 100, 350, 250, 250},
                                           LagCase{"CapacityOne", 1, 3, 2, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(Broadcast, LateSubscriberSeesOnlyLaterValues) {
  auto tx = broadcast_channel<int>(8);
  auto early = tx.subscribe();
  tx.send(1);
  auto late = tx.subscribe();
  tx.send(2);
  EXPECT_EQ(run_to_end(early.receive()), 1);
  EXPECT_EQ(run_to_end(late.receive()), 2);
  EXPECT_EQ(run_to_end(early.receive()), 2);
}

TEST(Broadcast, SendWithoutReceiversGoesNowhere) {
  auto tx = broadcast_channel<int>(8);
  EXPECT_EQ(tx.send(1), 0u);
  auto rx = tx.subscribe();
  EXPECT_EQ(tx.send(2), 1u);
  EXPECT_EQ(run_to_end(rx.receive()), 2);
}

TEST(Broadcast, WaitingReceiversWakeForEachValueAndSeeTheEnd) {
  asio::io_context io;
  auto tx = broadcast_channel<int>(8);
  std::vector<int> a, b;
  bool a_closed = false;
  auto reader = [](BroadcastReceiver<int> rx, std::vector<int>& out,
                   bool* closed) -> asio::awaitable<void> {
    for (;;) {
      auto r = co_await rx.receive();
      if (!r) {
        if (closed && r.error().is_closed()) *closed = true;
        co_return;
      }
      out.push_back(*r);
    }
  };
  asio::co_spawn(io, reader(tx.subscribe(), a, &a_closed), asio::detached);
  asio::co_spawn(io, reader(tx.subscribe(), b, nullptr), asio::detached);
  drain(io);
  tx.send(1);
  drain(io);
  tx.send(2);
  tx.send(3);
  drain(io);
  tx.reset();
  drain(io);
  EXPECT_EQ(a, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(a_closed);
}

}  // namespace
}  // namespace velkaro::runtime
