#include "runtime/clock.hpp"

#include <map>
#include <optional>

#include <asio/execution_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace velkaro::runtime {

std::int64_t Clock::unix_millis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch())
      .count();
}

namespace {

// The deadlines of one execution context's `select` waits, behind a single
// timer armed for the earliest of them. Taking a wait off is a map removal;
// the timer is moved only when a new deadline comes before the armed one,
// and a firing that finds nothing due just arms the timer again.
class DeadlineService final : public asio::execution_context::service {
 public:
  using time_point = Clock::time_point;
  static asio::execution_context::id id;
  static constexpr auto kKeepArmedWithin = std::chrono::seconds(1);

  explicit DeadlineService(asio::execution_context& ctx) : service(ctx) {}

  void add(time_point deadline, const detail::WaiterPtr& w, const asio::any_io_executor& ex) {
    std::lock_guard lock(mu_);
    if (shut_down_) return;
    waiters_.emplace(deadline, w);
    if (!timer_) timer_.emplace(ex);
    if (deadline < armed_) arm_locked(deadline);
  }

  void remove(const detail::Waiter* w) {
    std::lock_guard lock(mu_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->second.get() == w) {
        waiters_.erase(it);
        break;
      }
    }
    // A timer left armed for nobody keeps its context's run() going until it
    // fires. Soon enough, that is cheaper than cancelling it (a cancellation
    // is a completion to run and a thread to wake), and the next wait usually
    // wants a deadline as near; a far one is cancelled.
    if (waiters_.empty() && timer_ && armed_ != time_point::max() &&
        armed_ - std::chrono::steady_clock::now() > kKeepArmedWithin) {
      armed_ = time_point::max();
      ++generation_;
      timer_->cancel();
    }
  }

 private:
  void shutdown() override {
    std::multimap<time_point, detail::WaiterPtr> dropped;
    std::optional<asio::steady_timer> timer;
    {
      std::lock_guard lock(mu_);
      shut_down_ = true;
      dropped.swap(waiters_);
      timer.swap(timer_);
    }
  }

  void arm_locked(time_point deadline) {
    armed_ = deadline;
    const std::uint64_t generation = ++generation_;
    timer_->expires_at(deadline);
    timer_->async_wait([this, generation](std::error_code) { fired(generation); });
  }

  void fired(std::uint64_t generation) {
    std::lock_guard lock(mu_);
    if (shut_down_ || generation != generation_) return;
    armed_ = time_point::max();
    const auto now = std::chrono::steady_clock::now();
    while (!waiters_.empty() && waiters_.begin()->first <= now) {
      auto w = std::move(waiters_.begin()->second);
      waiters_.erase(waiters_.begin());
      std::move(w->resume)(std::error_code{});
    }
    if (!waiters_.empty()) arm_locked(waiters_.begin()->first);
  }

  WakeMutex mu_;
  bool shut_down_ = false;
  std::multimap<time_point, detail::WaiterPtr> waiters_;
  std::optional<asio::steady_timer> timer_;
  time_point armed_ = time_point::max();
  std::uint64_t generation_ = 0;
};

asio::execution_context::id DeadlineService::id;

DeadlineService& deadline_service(const asio::any_io_executor& ex) {
  return asio::use_service<DeadlineService>(asio::query(ex, asio::execution::context));
}

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  asio::awaitable<void> sleep_until(time_point deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }
  asio::awaitable<void> wait_until(time_point deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  bool arm_wait(time_point deadline, const detail::WaiterPtr& w,
                const asio::any_io_executor& ex) override {
    // A wait for ever needs no timer: the select ends through another branch.
    if (deadline == time_point::max()) return true;
    if (now() >= deadline) return false;
    deadline_service(ex).add(deadline, w, ex);
    return true;
  }
  void disarm_wait(const detail::Waiter* w, const asio::any_io_executor& ex) override {
    deadline_service(ex).remove(w);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

struct ManualClock::State {
  mutable WakeMutex mu;
  time_point now{std::chrono::hours(1)};
  std::chrono::system_clock::time_point wall{
      std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
  detail::WaitList sleepers;  // tag: deadline in ticks
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) {}

ManualClock::~ManualClock() {
  std::lock_guard lock(state_->mu);
  state_->sleepers.wake_all(asio::error::operation_aborted);
}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(state_->mu);
  return state_->now;
}

std::chrono::system_clock::time_point ManualClock::wall_now() const {
  std::lock_guard lock(state_->mu);
  return state_->wall;
}

asio::awaitable<void> ManualClock::sleep_until(time_point deadline) {
  co_await sleep(deadline, detail::OnAbort::kThrow);
}

asio::awaitable<void> ManualClock::wait_until(time_point deadline) {
  co_await sleep(deadline, detail::OnAbort::kReturn);
}

asio::awaitable<void> ManualClock::sleep(time_point deadline, detail::OnAbort on_abort) {
  auto s = state_;
  co_await detail::park(
      s, s->mu, [&](const detail::WaiterPtr& w) { return park_locked(*s, deadline, w); },
      [raw = s.get()](const detail::Waiter* w) { return raw->sleepers.remove(w); }, on_abort);
}

bool ManualClock::park_locked(State& s, time_point deadline, const detail::WaiterPtr& w) {
  if (s.now >= deadline) return false;
  w->tag = static_cast<std::uint64_t>(deadline.time_since_epoch().count());
  s.sleepers.push(w);
  return true;
}

bool ManualClock::arm_wait(time_point deadline, const detail::WaiterPtr& w,
                           const asio::any_io_executor&) {
  std::lock_guard lock(state_->mu);
  return park_locked(*state_, deadline, w);
}

void ManualClock::disarm_wait(const detail::Waiter* w, const asio::any_io_executor&) {
  std::lock_guard lock(state_->mu);
  state_->sleepers.remove(w);
}

void ManualClock::advance(duration d) {
  std::lock_guard lock(state_->mu);
  state_->now += d;
  state_->wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  const auto now_ticks = static_cast<std::uint64_t>(state_->now.time_since_epoch().count());
  for (auto it = state_->sleepers.begin(); it != state_->sleepers.end();) {
    if ((*it)->tag <= now_ticks) {
      auto w = std::move(*it);
      it = state_->sleepers.erase(it);
      std::move(w->resume)(std::error_code{});
    } else {
      ++it;
    }
  }
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mu);
  return state_->sleepers.size();
}

}  // namespace velkaro::runtime
