#pragma once

// Time as the daemon's tasks see it. Every time limit, interval and
// timestamp reads a `Clock`, so that tests can drive time by hand: a test of
// a 60 s window advances a `ManualClock` and takes milliseconds.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for limits and intervals.
  virtual time_point now() const = 0;
  // Wall time, for timestamps that leave the process.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Suspends until `now() >= deadline`. Cancellable.
  virtual asio::awaitable<void> sleep_until(time_point deadline) = 0;
  // Like sleep_until, but a cancelled wait just returns: for the waits of
  // `select`'s branches, which test the deadline again themselves.
  virtual asio::awaitable<void> wait_until(time_point deadline) = 0;
  // For `select`'s branches: parks `w` until `now() >= deadline`, to be
  // resumed on `ex`'s context; false, with nothing parked, when the deadline
  // has passed. `disarm_wait` takes `w` off again if it is still parked, at
  // the cost of a list removal: a lost wait wakes no thread.
  virtual bool arm_wait(time_point deadline, const detail::WaiterPtr& w,
                        const asio::any_io_executor& ex) = 0;
  virtual void disarm_wait(const detail::Waiter* w, const asio::any_io_executor& ex) = 0;

  asio::awaitable<void> sleep_for(duration d) { return sleep_until(now() + d); }
  // Milliseconds since the Unix epoch.
  std::int64_t unix_millis() const;
};

// The real clock; the default for every component.
Clock& system_clock();

// A clock that moves only when a test moves it.
class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;

  time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  asio::awaitable<void> sleep_until(time_point deadline) override;
  asio::awaitable<void> wait_until(time_point deadline) override;
  bool arm_wait(time_point deadline, const detail::WaiterPtr& w,
                const asio::any_io_executor& ex) override;
  void disarm_wait(const detail::Waiter* w, const asio::any_io_executor& ex) override;

  // Moves time forward and wakes every sleeper whose deadline has come.
  void advance(duration d);
  // Number of coroutines sleeping on this clock right now.
  std::size_t sleepers() const;

 private:
  asio::awaitable<void> sleep(time_point deadline, detail::OnAbort on_abort);
  struct State;
  static bool park_locked(State& s, time_point deadline, const detail::WaiterPtr& w);
  std::shared_ptr<State> state_;
};

}  // namespace velkaro::runtime
