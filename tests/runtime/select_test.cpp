#include "runtime/select.hpp"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <chrono>
#include <exception>
#include <thread>

#include "async_test.hpp"
#include "runtime/interval.hpp"
#include "runtime/runtime.hpp"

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

// Deadlines on the real clock share one timer per context, armed for the
// earliest: nearer deadlines armed after a far one must move it, and each
// must still fire once a nearer one has.
TEST(SelectOnTheSystemClock, DeadlinesFireInTheirOrderWhateverOrderTheyWereArmedIn) {
  using namespace std::chrono_literals;
  asio::io_context io;
  Clock& clock = system_clock();
  auto [tx, rx] = unbounded_queue<int>();
  std::vector<int> fired;
  const auto start = clock.now();
  // The hour-long deadline is armed first and ends through its queue.
  for (const int ms : {3'600'000, 60, 20, 40}) {
    asio::co_spawn(
        io,
        [&, ms]() -> asio::awaitable<void> {
          auto value = on_receive(rx);
          auto deadline = on_deadline(clock, start + std::chrono::milliseconds(ms));
          fired.push_back(co_await select(SelectOrder::kFixed, value, deadline) == 1 ? ms : 0);
        },
        asio::detached);
  }
  for (int i = 0; i < 500 && fired.size() < 3; ++i) io.run_for(10ms);
  tx.try_send(1);
  io.run_for(5s);
  EXPECT_EQ(fired, (std::vector<int>{20, 40, 60, 0}));
  EXPECT_TRUE(io.stopped());
}

// A far deadline that loses leaves no timer behind that would keep the
// context's run() from returning.
TEST(SelectOnTheSystemClock, AFarDeadlineThatLosesLeavesNoWorkBehind) {
  using namespace std::chrono_literals;
  asio::io_context io;
  auto [tx, rx] = unbounded_queue<int>();
  std::optional<std::size_t> winner;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto value = on_receive(rx);
        auto timeout = after(system_clock(), 1h);
        winner = co_await select(SelectOrder::kFixed, value, timeout);
      },
      asio::detached);
  io.poll();
  tx.try_send(1);
  io.run_for(5s);
  EXPECT_EQ(winner, 0u);
  EXPECT_TRUE(io.stopped()) << "run() still had work after the select ended";
}

// Values sent from plain threads to a select running on a runtime of
// several threads, against ticks of the real clock that often win: each
// queue's values all come out, once each and in order.
TEST(Select, OnARuntimeOfSeveralThreadsLosesNoValue) {
  using namespace std::chrono_literals;
  constexpr int kEach = 5000;
  Runtime rt(4);
  auto [tx_a, rx_a] = unbounded_queue<int>();
  auto [tx_b, rx_b] = bounded_queue<int>(16);
  std::thread a([&, tx = std::move(tx_a)]() mutable {
    for (int i = 0; i < kEach; ++i) tx.try_send(i);
  });
  std::thread b([&, tx = std::move(tx_b)]() mutable {
    for (int i = 0; i < kEach;) {
      if (tx.try_send(i) == TrySend::kSent) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  struct Seen {
    int next_a = 0, next_b = 0, ticks = 0;
    bool in_order = true;
  };
  const Seen seen = rt.block_on([&]() -> asio::awaitable<Seen> {
    Seen out;
    Interval tick(system_clock(), 100us, MissedTick::kSkip);
    bool a_open = true, b_open = true;
    while (a_open || b_open) {
      auto from_a = on_receive(rx_a);
      auto from_b = on_receive(rx_b);
      auto never = after(system_clock(), 1h);
      switch (co_await select(SelectOrder::kRandomStart, from_a, from_b, tick, never)) {
        case 0:
          if (from_a.value) {
            out.in_order = out.in_order && *from_a.value == out.next_a;
            ++out.next_a;
          } else {
            a_open = false;
          }
          break;
        case 1:
          if (from_b.value) {
            out.in_order = out.in_order && *from_b.value == out.next_b;
            ++out.next_b;
          } else {
            b_open = false;
          }
          break;
        case 2:
          ++out.ticks;
          break;
        default:
          ADD_FAILURE() << "the far deadline fired";
          co_return out;
      }
      // An ended queue stays ready; once seen, it is not selected on again.
      if (!a_open || !b_open) {
        auto& rest = a_open ? rx_a : rx_b;
        for (;;) {
          auto value = co_await rest.receive();
          if (!value) break;
          auto& next = a_open ? out.next_a : out.next_b;
          out.in_order = out.in_order && *value == next;
          ++next;
        }
        a_open = b_open = false;
      }
    }
    co_return out;
  }());
  a.join();
  b.join();
  EXPECT_EQ(seen.next_a, kEach);
  EXPECT_EQ(seen.next_b, kEach);
  EXPECT_TRUE(seen.in_order);
}

}  // namespace
}  // namespace velkaro::runtime
