#include "runtime/task_set.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "async_test.hpp"
#include "runtime/clock.hpp"
#include "runtime/queue.hpp"
#include "runtime/runtime.hpp"
#include "runtime/rw_lock.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;

struct Tracker {
  std::vector<std::string>& log;
  std::string name;
  ~Tracker() { log.push_back(name + " destroyed"); }
};

enum class Suspension { kSleep, kQueue, kLock, kYield, kEitherSleep, kBothSleeps };

struct AbortCase {
  std::string name;
  Suspension at;
};

class TaskAbort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(TaskAbort, StopsAtTheSuspensionPointRunningDestructorsButNotTheRest) {
  asio::io_context io;
  ManualClock clock;
  auto [tx, rx] = unbounded_queue<int>();
  RwLock<int> lock;
  auto held = lock.try_write();
  std::vector<std::string> log;
  TaskSet set(io.get_executor());
  auto handle = set.spawn(
      [](Suspension at, std::vector<std::string>& log, ManualClock& clock, Receiver<int>& rx,
         RwLock<int>& lock) -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        Tracker t{log, "local"};
        log.push_back("before");
        switch (at) {
          case Suspension::kSleep:
            co_await clock.sleep_for(std::chrono::hours(1));
            break;
          case Suspension::kQueue:
            co_await rx.receive();
            break;
          case Suspension::kLock:
            co_await lock.write();
            break;
          case Suspension::kYield:
            for (;;) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
          case Suspension::kEitherSleep:
            (void)co_await (clock.sleep_for(std::chrono::hours(1)) ||
                            clock.sleep_for(std::chrono::hours(2)));
            break;
          case Suspension::kBothSleeps:
            co_await (clock.sleep_for(std::chrono::hours(1)) &&
                      clock.sleep_for(std::chrono::hours(2)));
            break;
        }
        log.push_back("after");
      }(GetParam().at, log, clock, rx, lock),
      "sleeper");
  drain(io);
  EXPECT_EQ(log, (std::vector<std::string>{"before"}));
  EXPECT_FALSE(handle.is_finished());
  handle.abort();
  drain(io);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "local destroyed"}));
  EXPECT_TRUE(handle.is_finished());
  EXPECT_TRUE(handle.was_aborted());
  EXPECT_EQ(set.size(), 0u);
  // What the task waited on is left in a usable state.
  EXPECT_EQ(clock.sleepers(), 0u);
  held.reset();
  EXPECT_TRUE(lock.try_write());
}

INSTANTIATE_TEST_SUITE_P(Points, TaskAbort,
                         ::testing::Values(AbortCase{"Sleep", Suspension::kSleep},
                                           AbortCase{"QueueReceive", Suspension::kQueue},
                                           AbortCase{"LockWait", Suspension::kLock},
                                           AbortCase{"BusyLoop", Suspension::kYield},
                                           // Every branch of the race ends.
                                           AbortCase{"EitherOfARace", Suspension::kEitherSleep},
                                           AbortCase{"BothOfARace", Suspension::kBothSleeps}),
                         [](const auto& info) { return info.param.name; });

TEST(TaskSet, JoinWaitsForTheEndAndAFinishedTaskIgnoresAbort) {
  Runtime rt(2);
  auto [tx, rx] = unbounded_queue<int>();
  TaskSet set(rt.executor());
  auto worker = set.spawn(
      [](Receiver<int> rx) -> asio::awaitable<void> {
        while (co_await rx.receive()) {
        }
      }(std::move(rx)),
      "worker");
  tx.try_send(1);
  tx.reset();
  rt.block_on(worker.join());
  EXPECT_TRUE(worker.is_finished());
  EXPECT_FALSE(worker.was_aborted());
  worker.abort();  // nothing left to stop
  rt.block_on(set.join_all());
}

TEST(TaskSet, DestroyingTheSetAbortsItsTasks) {
  asio::io_context io;
  ManualClock clock;
  std::vector<std::string> log;
  TaskHandle handle;
  {
    TaskSet set(io.get_executor());
    handle =
        set.spawn([](ManualClock& clock, std::vector<std::string>& log) -> asio::awaitable<void> {
          Tracker t{log, "task"};
          co_await clock.sleep_for(std::chrono::hours(1));
          log.push_back("woke");
        }(clock, log));
    drain(io);
  }
  drain(io);
  EXPECT_TRUE(handle.was_aborted());
  EXPECT_EQ(log, (std::vector<std::string>{"task destroyed"}));
}

TEST(TaskSet, ShutDownAbortsAndJoinsEveryTaskAndRefusesNewOnes) {
  Runtime rt(4);
  TaskSet set(rt.executor());
  std::atomic<int> ended{0};
  struct Count {
    std::atomic<int>& n;
    ~Count() { ++n; }
  };
  for (int i = 0; i < 40; ++i) {
    set.spawn(
        [](std::atomic<int>& n) -> asio::awaitable<void> {
          Count c{n};
          co_await system_clock().sleep_for(std::chrono::hours(1));
        }(ended),
        "sleeper");
  }
  // A task that spawns another into the set while it is shut down.
  set.spawn(
      [](TaskSet& set, std::atomic<int>& n) -> asio::awaitable<void> {
        Count c{n};
        try {
          co_await system_clock().sleep_for(std::chrono::hours(1));
        } catch (...) {
          set.spawn(
              [](std::atomic<int>& n) -> asio::awaitable<void> {
                Count c{n};
                co_await system_clock().sleep_for(std::chrono::hours(1));
              }(n),
              "late");
          throw;
        }
      }(set, ended),
      "spawner");
  EXPECT_TRUE(rt.block_on(set.shut_down(system_clock(), std::chrono::seconds(10))));
  EXPECT_EQ(ended, 42);
  EXPECT_EQ(set.size(), 0u);
  auto refused = set.spawn(
      []() -> asio::awaitable<void> { co_await system_clock().sleep_for(std::chrono::hours(1)); }(),
      "after");
  rt.block_on(refused.join());
  EXPECT_TRUE(refused.was_aborted());
}

TEST(TaskSet, ShutDownGivesUpAtItsLimitNamingWhatStillRuns) {
  asio::io_context io;
  ManualClock clock;
  TaskSet set(io.get_executor());
  // Catches the abort and goes on waiting: a task that does not stop.
  set.spawn(
      [](ManualClock& clock) -> asio::awaitable<void> {
        try {
          co_await clock.sleep_for(std::chrono::hours(1));
        } catch (...) {
        }
        co_await asio::this_coro::reset_cancellation_state();
        co_await asio::this_coro::throw_if_cancelled(false);
        co_await clock.sleep_for(std::chrono::hours(1));
      }(clock),
      "stubborn");
  drain(io);
  std::optional<bool> all_ended;
  asio::co_spawn(io, set.shut_down(clock, std::chrono::seconds(3)),
                 [&](std::exception_ptr, bool r) { all_ended = r; });
  drain(io);
  EXPECT_FALSE(all_ended);
  clock.advance(std::chrono::seconds(3));
  drain(io);
  ASSERT_TRUE(all_ended);
  EXPECT_FALSE(*all_ended);
  EXPECT_EQ(set.running_names(), (std::vector<std::string>{"stubborn"}));
  clock.advance(std::chrono::hours(1));
  drain(io);
  EXPECT_EQ(set.size(), 0u);
}

TEST(RunBlocking, RunsOffTheRuntimeAndHandsBackTheValueOrTheFailure) {
  Runtime rt(1);
  auto task = []() -> asio::awaitable<std::pair<bool, std::string>> {
    const auto caller = std::this_thread::get_id();
    auto text = std::make_shared<std::string>("from the pool");
    // Named, not temporary: g++ 12 destroys a lambda temporary inside a
    // co_await expression twice.
    auto on_pool = [text, caller] { return std::this_thread::get_id() != caller; };
    auto where = co_await run_blocking(std::move(on_pool));
    bool threw = false;
    try {
      auto failing = [text]() -> int { throw std::runtime_error("boom"); };
      co_await run_blocking(std::move(failing));
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_TRUE(where);
    EXPECT_EQ(text.use_count(), 1);
    co_return std::pair{where && text.use_count() == 1, threw ? *text : std::string()};
  };
  auto [off_thread, text] = rt.block_on(task());
  EXPECT_TRUE(off_thread);
  EXPECT_EQ(text, "from the pool");
}

}  // namespace
}  // namespace velkaro::runtime
