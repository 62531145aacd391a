#include "runtime/clock.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace velkaro::runtime {

std::int64_t Clock::unix_millis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch())
      .count();
}

namespace {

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
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

struct ManualClock::State {
  mutable std::mutex mu;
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
      s, s->mu,
      [&](const detail::WaiterPtr& w) {
        if (s->now >= deadline) return false;
        w->tag = static_cast<std::uint64_t>(deadline.time_since_epoch().count());
        s->sleepers.push(w);
        return true;
      },
      [raw = s.get()](const detail::Waiter* w) { return raw->sleepers.remove(w); }, on_abort);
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
