#include "runtime/queue.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async_test.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;
using velkaro::testing::run_to_end;

TEST(BoundedQueue, TrySendNeverWaitsAndReportsFullThenClosed) {
  auto [tx, rx] = bounded_queue<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySend::kSent);
  EXPECT_EQ(tx.try_send(2), TrySend::kSent);
  EXPECT_EQ(tx.try_send(3), TrySend::kFull);
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(tx.try_send(3), TrySend::kSent);
  rx.close();
  EXPECT_EQ(tx.try_send(4), TrySend::kClosed);
  EXPECT_TRUE(tx.is_closed());
  // What was queued before the close can still be taken.
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), 3);
}

TEST(BoundedQueue, SendWaitsForRoomAndResumesInOrder) {
  asio::io_context io;
  auto [tx, rx] = bounded_queue<int>(1);
  std::vector<int> sent;
  ASSERT_EQ(tx.try_send(0), TrySend::kSent);
  asio::co_spawn(
      io,
      [&, tx = tx]() mutable -> asio::awaitable<void> {
        for (int i = 1; i <= 3; ++i) {
          EXPECT_TRUE(co_await tx.send(i));
          sent.push_back(i);
        }
      },
      asio::detached);
  drain(io);
  EXPECT_TRUE(sent.empty()) << "the sender must wait while the queue is full";
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) {
    got.push_back(*rx.try_receive());
    drain(io);
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sent, (std::vector<int>{1, 2, 3}));
}

TEST(BoundedQueue, WaitingSenderLearnsTheReceiverIsGone) {
  asio::io_context io;
  auto [tx, rx] = bounded_queue<int>(1);
  ASSERT_EQ(tx.try_send(0), TrySend::kSent);
  std::optional<bool> outcome;
  asio::co_spawn(
      io, [&, tx = tx]() mutable -> asio::awaitable<void> { outcome = co_await tx.send(1); },
      asio::detached);
  drain(io);
  EXPECT_FALSE(outcome);
  { auto gone = std::move(rx); }
  drain(io);
  EXPECT_EQ(outcome, false);
}

TEST(UnboundedQueue, ReceiverDrainsThenSeesTheEndWhenEverySenderIsGone) {
  auto [tx, rx] = unbounded_queue<std::string>();
  auto tx2 = tx;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(tx.try_send(std::to_string(i)), TrySend::kSent);
  tx.reset();
  EXPECT_EQ(tx2.try_send("last"), TrySend::kSent);
  tx2.reset();
  auto count = run_to_end([](Receiver<std::string> rx) -> asio::awaitable<int> {
    int n = 0;
    while (auto v = co_await rx.receive()) ++n;
    co_return n;
  }(std::move(rx)));
  EXPECT_EQ(count, 1001);
}

TEST(UnboundedQueue, ManyProducersOnManyThreadsLoseNothing) {
  Runtime rt(4);
  auto [tx, rx] = unbounded_queue<int>();
  constexpr int kProducers = 8, kEach = 2000;
  for (int p = 0; p < kProducers; ++p) {
    spawn(
        rt.executor(),
        [](Sender<int> tx, int p) -> asio::awaitable<void> {
          for (int i = 0; i < kEach; ++i) co_await tx.send(p * kEach + i);
        }(tx, p),
        "producer");
  }
  tx.reset();
  auto sum = rt.block_on([](Receiver<int> rx) -> asio::awaitable<long> {
    long s = 0;
    while (auto v = co_await rx.receive()) s += *v;
    co_return s;
  }(std::move(rx)));
  const long n = kProducers * kEach;
  EXPECT_EQ(sum, n * (n - 1) / 2);
}

TEST(Oneshot, DeliversTheValueOrReportsADroppedSender) {
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_TRUE(tx.send(7));
    EXPECT_EQ(run_to_end(rx.receive()), 7);
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto dropped = std::move(tx); }
    EXPECT_EQ(run_to_end(rx.receive()), std::nullopt);
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto dropped = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
}

}  // namespace
}  // namespace velkaro::runtime
