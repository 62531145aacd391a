#include "runtime/interval.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async_test.hpp"

namespace velkaro::runtime {
namespace {

using namespace std::chrono_literals;
using velkaro::testing::drain;

struct MissedCase {
  std::string name;
  MissedTick missed;
  // Ticks (in ms after the start) seen while the clock moves: 0 at once,
  // then a jump of 350 ms with a 100 ms period, then two steps of 100 ms.
  std::vector<long> ticks;
};

class IntervalMissedTicks : public ::testing::TestWithParam<MissedCase> {};

TEST_P(IntervalMissedTicks, FollowsItsMissedTickBehaviour) {
  asio::io_context io;
  ManualClock clock;
  const auto start = clock.now();
  std::vector<long> seen;
  Interval interval(clock, 100ms, GetParam().missed);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          co_await interval.tick();
          seen.push_back(
              std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
        }
      },
      asio::detached);
  drain(io);
  clock.advance(350ms);
  drain(io);
  clock.advance(100ms);
  drain(io);
  clock.advance(100ms);
  drain(io);
  EXPECT_EQ(seen, GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, IntervalMissedTicks,
                         ::testing::Values(
                             // Burst: ticks 100, 200, 300 fire at once at 350; 400, 500 on time.
                             MissedCase{"Burst", MissedTick::kBurst, {0, 350, 350, 350, 450, 550}},
                             // Delay: one late tick at 350, then every 100 ms from there.
                             MissedCase{"Delay", MissedTick::kDelay, {0, 350, 450, 550}},
                             // Skip: one late tick at 350, then back on the 100 ms grid (400, 500).
                             MissedCase{"Skip", MissedTick::kSkip, {0, 350, 450, 550}}),
                         [](const auto& info) { return info.param.name; });

TEST(Interval, SkipKeepsTheOriginalGrid) {
  ManualClock clock;
  const auto start = clock.now();
  Interval interval(clock, 100ms, MissedTick::kSkip);
  ASSERT_TRUE(interval.poll());
  clock.advance(250ms);
  ASSERT_TRUE(interval.poll());
  EXPECT_EQ(interval.next_deadline() - start, 300ms);
  Interval delayed(clock, clock.now() - 150ms, 100ms, MissedTick::kDelay);
  ASSERT_TRUE(delayed.poll());
  EXPECT_EQ(delayed.next_deadline() - clock.now(), 100ms);
}

TEST(Interval, ASixtySecondWindowTakesNoRealTime) {
  asio::io_context io;
  ManualClock clock;
  int ticks = 0;
  Interval interval(clock, clock.now() + 2s, 2s, MissedTick::kDelay);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          co_await interval.tick();
          ++ticks;
        }
      },
      asio::detached);
  for (int i = 0; i < 60; ++i) {
    clock.advance(1s);
    drain(io);
  }
  EXPECT_EQ(ticks, 30);
}

}  // namespace
}  // namespace velkaro::runtime
