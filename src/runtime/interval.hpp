#pragma once

// Periodic ticks on a `Clock`, with a choice of what happens to ticks that
// were missed because the task was busy:
//   kBurst  fires the late ticks at once, one per call, until caught up;
//   kDelay  starts the period again from the late tick;
//   kSkip   drops the missed ticks and keeps to the original schedule.

#include <asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/select.hpp"

namespace velkaro::runtime {

enum class MissedTick { kBurst, kDelay, kSkip };

class Interval {
 public:
  // The first tick is at `start` (by default at once).
  Interval(Clock& clock, Clock::duration period, MissedTick missed = MissedTick::kBurst);
  Interval(Clock& clock, Clock::time_point start, Clock::duration period,
           MissedTick missed = MissedTick::kBurst);

  // Waits for the next tick and returns the time it was scheduled for.
  asio::awaitable<Clock::time_point> tick();
  // For use as a `select` branch: the tick is due now.
  bool poll();
  asio::awaitable<void> ready() { return clock_.wait_until(next_); }
  bool arm(SelectWake& wake, const detail::WaiterPtr& w) {
    return clock_.arm_wait(next_, w, wake.executor());
  }
  void disarm(SelectWake& wake, const detail::Waiter* w) { clock_.disarm_wait(w, wake.executor()); }

  Clock::time_point next_deadline() const { return next_; }
  // The next tick comes one full period from now.
  void reset();

 private:
  Clock::time_point take();
  Clock& clock_;
  Clock::duration period_;
  MissedTick missed_;
  Clock::time_point next_;
};

}  // namespace velkaro::runtime
