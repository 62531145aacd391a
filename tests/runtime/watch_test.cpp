#include "runtime/watch.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async_test.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;

struct WatchCase {
  std::string name;
  std::vector<int> published;  // after the initial value 0
  int wakes;                   // how often changed() returns true
};

class WatchWakes : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchWakes, ChangedWakesOnlyForADifferentValue) {
  const auto& c = GetParam();
  asio::io_context io;
  WatchSender<int> tx(0);
  int wakes = 0;
  asio::co_spawn(
      io,
      [&, rx = tx.subscribe()]() mutable -> asio::awaitable<void> {
        while (co_await rx.changed()) ++wakes;
      },
      asio::detached);
  drain(io);
  for (int v : c.published) {
    tx.send(v);
    drain(io);
  }
  EXPECT_EQ(wakes, c.wakes);
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchWakes,
                         ::testing::Values(WatchCase{"EqualToInitial", {0, 0}, 0},
                                           WatchCase{"EachDifferent", {1, 2, 3}, 3},
                                           WatchCase{"RepeatsIgnored", {1, 1, 2, 2, 2}, 2},
                                           WatchCase{"BackAndForth", {1, 0, 1}, 3}),
                         [](const auto& info) { return info.param.name; });

TEST(Watch, ReceiverNoticesTheSenderIsGone) {
  asio::io_context io;
  auto tx = std::make_unique<WatchSender<std::string>>("a");
  std::optional<bool> result;
  asio::co_spawn(
      io,
      [&, rx = tx->subscribe()]() mutable -> asio::awaitable<void> {
        result = co_await rx.changed();
      },
      asio::detached);
  drain(io);
  EXPECT_FALSE(result);
  tx.reset();
  drain(io);
  EXPECT_EQ(result, false);
}

TEST(Watch, LastValueBeforeTheSenderLeavesIsStillSeen) {
  WatchSender<int> tx(1);
  auto rx = tx.subscribe();
  tx.send(2);
  { auto gone = std::move(tx); }
  EXPECT_TRUE(velkaro::testing::run_to_end(rx.changed()));
  EXPECT_EQ(rx.borrow(), 2);
  EXPECT_FALSE(velkaro::testing::run_to_end(rx.changed()));
}

}  // namespace
}  // namespace velkaro::runtime
