// An operation raced against a deadline: with the system clock and with a
// test's clock alike, the operation's value when it ends first, nothing
// when the deadline passes first, and an abort when the race itself is
// cancelled from outside.
#include "daemon/network/deadline.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::network {
namespace {

using namespace std::chrono_literals;

// An operation that notes that it runs, then waits an hour unless cancelled.
asio::awaitable<int> long_wait(std::shared_ptr<std::atomic<bool>> started) {
  started->store(true);
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  co_await timer.async_wait(asio::use_awaitable);
  co_return 1;
}

asio::awaitable<int> at_once() { co_return 7; }

// How a race ended, told on the thread that ran it: its value, "nothing",
// "aborted", or the text of another failure. An abort of both branches comes
// as all of their exceptions at once (the task set makes that an abort of
// the task); the first one tells.
asio::awaitable<std::string> outcome_of(asio::awaitable<std::optional<int>> race) {
  std::exception_ptr ended;
  try {
    const auto r = co_await std::move(race);
    co_return r ? std::to_string(*r) : "nothing";
  } catch (const asio::multiple_exceptions& all) {
    ended = all.first_exception();
  } catch (...) {
    ended = std::current_exception();
  }
  try {
    std::rethrow_exception(ended);
  } catch (const asio::system_error& e) {
    if (e.code() == asio::error::operation_aborted) co_return "aborted";
    co_return e.what();
  } catch (const std::exception& e) {
    co_return e.what();
  }
}

class WithinTest : public ::testing::TestWithParam<bool> {
 protected:
  bool system() const { return GetParam(); }
  runtime::Clock& clock() { return system() ? runtime::system_clock() : manual_; }
  // A deadline that has not passed yet but will, on its own or when the
  // test's clock is moved on.
  runtime::Clock::time_point soon() { return clock().now() + (system() ? 20ms : 1s); }

  runtime::Runtime rt_{4};
  runtime::ManualClock manual_;
  asio::strand<asio::any_io_executor> strand_ = asio::make_strand(rt_.executor());
};

TEST_P(WithinTest, GivesTheValueOfAnOperationThatEndsFirst) {
  auto r =
      asio::co_spawn(strand_, outcome_of(within(clock(), soon(), at_once())), asio::use_future);
  ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.get(), "7");
}

TEST_P(WithinTest, GivesNothingWhenTheDeadlinePassesFirst) {
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto r = asio::co_spawn(strand_, outcome_of(within(clock(), soon(), long_wait(started))),
                          asio::use_future);
  if (!system()) manual_.advance(2s);
  ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.get(), "nothing");
}

TEST_P(WithinTest, ARaceCancelledFromOutsideEndsInAnAbort) {
  auto started = std::make_shared<std::atomic<bool>>(false);
  asio::cancellation_signal cancel;
  auto r =
      asio::co_spawn(strand_, outcome_of(within(clock(), clock().now() + 1h, long_wait(started))),
                     asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!started->load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_TRUE(started->load());
  // Behind both branches' starts on the strand.
  asio::post(strand_, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.get(), "aborted");
}

INSTANTIATE_TEST_SUITE_P(BothClocks, WithinTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "System" : "Manual"; });

}  // namespace
}  // namespace velkaro::daemon::network
