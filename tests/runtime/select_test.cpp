#include "runtime/select.hpp"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <exception>

#include "async_test.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;
using velkaro::testing::run_to_end;

struct ReadyCase {
  std::string name;
  std::vector<bool> ready;  // which of three queues hold a value
  std::size_t winner;
};

class SelectFixedOrder : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(SelectFixedOrder, PicksTheFirstReadyBranchEveryTime) {
  const auto& c = GetParam();
  for (int round = 0; round < 50; ++round) {
    auto [tx0, rx0] = unbounded_queue<int>();
    auto [tx1, rx1] = unbounded_queue<int>();
    auto [tx2, rx2] = unbounded_queue<int>();
    Sender<int>* txs[] = {&tx0, &tx1, &tx2};
    for (std::size_t i = 0; i < 3; ++i) {
      if (c.ready[i]) txs[i]->try_send(static_cast<int>(i));
    }
    auto b0 = on_receive(rx0);
    auto b1 = on_receive(rx1);
    auto b2 = on_receive(rx2);
    auto winner = run_to_end(select(SelectOrder::kFixed, b0, b1, b2));
    ASSERT_EQ(winner, c.winner);
    // The losers keep their values.
    Receiver<int>* rxs[] = {&rx0, &rx1, &rx2};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(rxs[i]->size(), (c.ready[i] && i != c.winner) ? 1u : 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectFixedOrder,
                         ::testing::Values(ReadyCase{"All", {true, true, true}, 0},
                                           ReadyCase{"LastTwo", {false, true, true}, 1},
                                           ReadyCase{"OnlyLast", {false, false, true}, 2},
                                           ReadyCase{"FirstAndLast", {true, false, true}, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(Select, RandomStartSpreadsWinsAmongReadyBranches) {
  std::array<int, 2> wins{};
  auto [tx0, rx0] = unbounded_queue<int>();
  auto [tx1, rx1] = unbounded_queue<int>();
  for (int i = 0; i < 400; ++i) {
    tx0.try_send(i);
    tx1.try_send(i);
    auto b0 = on_receive(rx0);
    auto b1 = on_receive(rx1);
    ++wins[run_to_end(select(SelectOrder::kRandomStart, b0, b1))];
  }
  EXPECT_GT(wins[0], 100);
  EXPECT_GT(wins[1], 100);
}

TEST(Select, WaitsForTheFirstBranchToBecomeReadyAndLosesNothing) {
  asio::io_context io;
  ManualClock clock;
  auto [tx, rx] = unbounded_queue<std::string>();
  std::vector<std::string> events;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto deadline = clock.now() + std::chrono::seconds(5);
        for (;;) {
          auto frame = on_receive(rx);
          auto timeout = on_deadline(clock, deadline);
          auto i = co_await select(SelectOrder::kFixed, frame, timeout);
          if (i == 1) {
            events.push_back("timeout");
            co_return;
          }
          events.push_back(*frame.value);
        }
      },
      asio::detached);
  drain(io);
  tx.try_send("a");
  drain(io);
  clock.advance(std::chrono::seconds(2));
  drain(io);
  tx.try_send("b");
  drain(io);
  clock.advance(std::chrono::seconds(3));
  drain(io);
  tx.try_send("after");
  drain(io);
  EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "timeout"}));
  EXPECT_EQ(rx.size(), 1u) << "the value sent after the timeout stays queued";
  EXPECT_EQ(clock.sleepers(), 0u) << "the losing sleeps were cancelled";
}

TEST(Select, ReportsAnEndedQueue) {
  auto [tx, rx] = unbounded_queue<int>();
  ManualClock clock;
  tx.reset();
  auto frame = on_receive(rx);
  auto timeout = after(clock, std::chrono::hours(1));
  EXPECT_EQ(run_to_end(select(SelectOrder::kFixed, timeout, frame)), 1u);
  EXPECT_TRUE(frame.ended);
  EXPECT_FALSE(frame.value);
}

// The branches' waits end quietly when the losers are cancelled; a select
// cancelled from outside still ends with operation_aborted and takes
// nothing, even when a value arrives in the same turn as the cancellation.
TEST(Select, CancelledFromOutsideEndsAndTakesNothing) {
  asio::io_context io;
  ManualClock clock;
  auto [tx, rx] = unbounded_queue<std::string>();
  asio::cancellation_signal cancel;
  bool returned = false;
  std::exception_ptr ended;
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto frame = on_receive(rx);
        auto timeout = after(clock, std::chrono::hours(1));
        (void)co_await select(SelectOrder::kFixed, frame, timeout);
        returned = true;
      },
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
        ended = e;
        done = true;
      }));
  drain(io);
  ASSERT_FALSE(done);
  cancel.emit(asio::cancellation_type::terminal);
  tx.try_send("late");
  drain(io);
  ASSERT_TRUE(done);
  EXPECT_FALSE(returned);
  ASSERT_TRUE(ended);
  try {
    std::rethrow_exception(ended);
  } catch (const asio::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  EXPECT_EQ(rx.size(), 1u) << "the value stays queued";
  EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
}  // namespace velkaro::runtime
