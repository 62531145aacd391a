#include "runtime/interval.hpp"

namespace velkaro::runtime {

Interval::Interval(Clock& clock, Clock::duration period, MissedTick missed)
    : Interval(clock, clock.now(), period, missed) {}

Interval::Interval(Clock& clock, Clock::time_point start, Clock::duration period, MissedTick missed)
    : clock_(clock),
      period_(period > Clock::duration::zero() ? period : Clock::duration(1)),
      missed_(missed),
      next_(start) {}

asio::awaitable<Clock::time_point> Interval::tick() {
  co_await clock_.sleep_until(next_);
  co_return take();
}

bool Interval::poll() {
  if (clock_.now() < next_) return false;
  take();
  return true;
}

void Interval::reset() { next_ = clock_.now() + period_; }

Clock::time_point Interval::take() {
  const auto scheduled = next_;
  const auto now = clock_.now();
  switch (missed_) {
    case MissedTick::kBurst:
      next_ = scheduled + period_;
      break;
    case MissedTick::kDelay:
      next_ = (now > scheduled ? now : scheduled) + period_;
      break;
    case MissedTick::kSkip: {
      const auto late = now - scheduled;
      next_ = scheduled + period_ * (late / period_ + 1);
      break;
    }
  }
  return scheduled;
}

}  // namespace velkaro::runtime
