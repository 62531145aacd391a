#pragma once

// `select` over several branches: the first branch that can complete wins,
// either in a fixed order of priority or from a random start, and the others
// are left exactly as they were.
//
// A branch has two halves: `poll()` completes it now if it can (taking its
// value), and `ready()` waits, without taking anything, until `poll()` may
// succeed. `select` polls every branch in order; when none can complete it
// waits for any `ready()` and polls again. Because `ready()` never takes a
// value, a branch that loses the race loses nothing. Something that cannot be
// split this way (a socket read, say) belongs in a persistent task of its
// own that feeds a queue; the queue is then selected on.
//
// A branch may also offer `arm(wake, waiter)` and `disarm(wake, waiter)`:
// `arm` parks the waiter on what the branch waits for (false, with nothing
// parked, when `poll()` may succeed at once; true, with nothing parked, for
// a branch that never fires) and `disarm` takes it off again if it is still
// parked.
// When every branch offers them, a wait parks one waiter per branch, the
// first to fire resumes the select, and the rest are taken off their lists
// in place: a lost branch costs no coroutine and no trip through the
// executor's queue. Otherwise each `ready()` runs as a coroutine of its own.

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/queue.hpp"
#include "runtime/watch.hpp"

namespace velkaro::runtime {

enum class SelectOrder { kFixed, kRandomStart };

// One wait of a `select`: each branch parks a waiter of it, and the first
// waiter to fire resumes the selecting coroutine on its executor.
class SelectWake : public std::enable_shared_from_this<SelectWake> {
 public:
  explicit SelectWake(asio::any_io_executor ex) : ex_(std::move(ex)) {}

  const asio::any_io_executor& executor() const { return ex_; }

  // A waiter whose resumption fires this wake, whatever it is resumed with:
  // the select polls its branches again either way.
  detail::WaiterPtr waiter() {
    auto w = std::make_shared<detail::Waiter>();
    w->resume = [wake = shared_from_this()](std::error_code) { wake->fire({}); };
    return w;
  }

  // Suspends until the first fire, or until the coroutine is cancelled
  // (then operation_aborted).
  asio::awaitable<std::error_code> wait() {
    std::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    co_await asio::async_initiate<decltype(token), void(std::error_code)>(
        [this](auto handler) {
          auto slot = asio::get_associated_cancellation_slot(handler);
          detail::WakeHandler h(std::move(handler));
          std::unique_lock lock(mu_);
          if (fired_) {
            lock.unlock();
            asio::post(ex_, [h = std::move(h), ec = ec_]() mutable { std::move(h)(ec); });
            return;
          }
          resume_ = [ex = ex_, h = std::move(h)](std::error_code e) mutable {
            asio::post(ex, [h = std::move(h), e]() mutable { std::move(h)(e); });
          };
          if (slot.is_connected()) {
            slot.assign([weak = weak_from_this()](asio::cancellation_type) {
              if (auto wake = weak.lock()) wake->fire(asio::error::operation_aborted);
            });
          }
        },
        token);
    co_return ec;
  }

  void fire(std::error_code ec) {
    std::lock_guard lock(mu_);
    if (fired_) return;
    fired_ = true;
    ec_ = ec;
    if (resume_) std::move(resume_)(ec);
  }

 private:
  asio::any_io_executor ex_;
  WakeMutex mu_;
  bool fired_ = false;
  std::error_code ec_;
  std::move_only_function<void(std::error_code)> resume_;
};

template <typename B>
concept ArmableBranch = requires(B& b, SelectWake& wake, const detail::WaiterPtr& w) {
  { b.arm(wake, w) } -> std::same_as<bool>;
  b.disarm(wake, w.get());
};

// A queue receive: `value` holds the value, or stays empty when the queue ended.
template <typename T>
struct ReceiveBranch {
  Receiver<T>& rx;
  std::optional<T> value;
  bool ended = false;
  bool poll() {
    if ((value = rx.try_receive())) return true;
    ended = rx.finished();
    return ended;
  }
  asio::awaitable<void> ready() { return rx.wait_ready(detail::OnAbort::kReturn); }
  bool arm(SelectWake&, const detail::WaiterPtr& w) { return rx.arm_ready(w); }
  void disarm(SelectWake&, const detail::Waiter* w) { rx.disarm_ready(w); }
};
template <typename T>
ReceiveBranch<T> on_receive(Receiver<T>& rx) {
  return {rx, std::nullopt};
}

// A broadcast receive: a value, a lag report, or closed.
template <typename T>
struct BroadcastBranch {
  BroadcastReceiver<T>& rx;
  std::optional<BroadcastResult<T>> result;
  bool poll() {
    auto r = rx.try_receive();
    if (r || r.error().is_lagged() || rx.sender_gone()) {
      result = std::move(r);
      return true;
    }
    return false;
  }
  asio::awaitable<void> ready() { return rx.wait_ready(detail::OnAbort::kReturn); }
  bool arm(SelectWake&, const detail::WaiterPtr& w) { return rx.arm_ready(w); }
  void disarm(SelectWake&, const detail::Waiter* w) { rx.disarm_ready(w); }
};
template <typename T>
BroadcastBranch<T> on_broadcast(BroadcastReceiver<T>& rx) {
  return {rx, std::nullopt};
}

// A watch change: `alive` is false when the sender is gone.
template <typename T>
struct ChangedBranch {
  WatchReceiver<T>& rx;
  bool alive = true;
  bool poll() {
    if (rx.has_changed()) {
      rx.borrow_and_update();
      return true;
    }
    alive = !rx.sender_gone();
    return !alive;
  }
  asio::awaitable<void> ready() { return rx.wait_ready(detail::OnAbort::kReturn); }
  bool arm(SelectWake&, const detail::WaiterPtr& w) { return rx.arm_ready(w); }
  void disarm(SelectWake&, const detail::Waiter* w) { rx.disarm_ready(w); }
};
template <typename T>
ChangedBranch<T> on_changed(WatchReceiver<T>& rx) {
  return {rx};
}

// A one-shot reply (or the sender dropping without one).
template <typename T>
struct OneshotBranch {
  OneshotReceiver<T>& rx;
  std::optional<T> value;
  bool poll() {
    if (!rx.ready()) return false;
    value = rx.try_receive();
    return true;
  }
  asio::awaitable<void> ready() { return rx.wait_ready(detail::OnAbort::kReturn); }
  bool arm(SelectWake&, const detail::WaiterPtr& w) { return rx.arm_ready(w); }
  void disarm(SelectWake&, const detail::Waiter* w) { rx.disarm_ready(w); }
};
template <typename T>
OneshotBranch<T> on_reply(OneshotReceiver<T>& rx) {
  return {rx, std::nullopt};
}

// A deadline on a clock.
struct DeadlineBranch {
  Clock& clock;
  Clock::time_point deadline;
  bool poll() { return clock.now() >= deadline; }
  asio::awaitable<void> ready() { return clock.wait_until(deadline); }
  bool arm(SelectWake& wake, const detail::WaiterPtr& w) {
    return clock.arm_wait(deadline, w, wake.executor());
  }
  void disarm(SelectWake& wake, const detail::Waiter* w) { clock.disarm_wait(w, wake.executor()); }
};
inline DeadlineBranch on_deadline(Clock& clock, Clock::time_point deadline) {
  return {clock, deadline};
}
inline DeadlineBranch after(Clock& clock, Clock::duration d) { return {clock, clock.now() + d}; }

namespace detail {
std::size_t random_start(std::size_t n);

template <typename... B, std::size_t... I>
bool poll_at(std::size_t i, std::tuple<B&...>& branches, std::index_sequence<I...>) {
  bool done = false;
  (void)(((i == I ? (done = std::get<I>(branches).poll(), true) : false) || ...));
  return done;
}

template <typename... B, std::size_t... I>
asio::awaitable<void> wait_armed(std::tuple<B&...>& branches, std::index_sequence<I...>) {
  auto wake = std::make_shared<SelectWake>(co_await asio::this_coro::executor);
  std::array<WaiterPtr, sizeof...(B)> waiters;
  // Arms in order and stops at the first branch that may complete now.
  const bool all_parked = ((std::get<I>(branches).arm(*wake, waiters[I] = wake->waiter()) ||
                            (waiters[I].reset(), false)) &&
                           ...);
  std::error_code ec;
  if (all_parked) ec = co_await wake->wait();
  ((waiters[I] ? std::get<I>(branches).disarm(*wake, waiters[I].get()) : void()), ...);
  if (ec) throw asio::system_error(ec);
}

template <typename... B, std::size_t... I>
asio::awaitable<void> wait_any(std::tuple<B&...>& branches, std::index_sequence<I...>) {
  auto ex = co_await asio::this_coro::executor;
  // Each `ready()` runs as its own small coroutine; the first to finish
  // cancels the rest, which takes nothing from their channels.
  co_await asio::experimental::make_parallel_group(
      asio::co_spawn(ex, std::get<I>(branches).ready(), asio::experimental::deferred)...)
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
}
}  // namespace detail

// Completes the first branch that can complete and returns its index. A
// branch's `ready()` should end quietly when cancelled (the channels'
// `wait_ready(OnAbort::kReturn)`, `Clock::wait_until`): the losers of every
// wait are cancelled, and an exception for each would cost more than the
// rest of the pass.
template <typename... B>
asio::awaitable<std::size_t> select(SelectOrder order, B&... branches) {
  constexpr std::size_t n = sizeof...(B);
  static_assert(n > 0);
  std::tuple<B&...> all(branches...);
  for (;;) {
    const std::size_t start = order == SelectOrder::kFixed ? 0 : detail::random_start(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (start + k) % n;
      if (detail::poll_at(i, all, std::index_sequence_for<B...>{})) co_return i;
    }
    constexpr std::index_sequence_for<B...> indices{};
    if constexpr ((ArmableBranch<B> && ...)) {
      co_await detail::wait_armed(all, indices);
    } else {
      co_await detail::wait_any(all, indices);
    }
    // The branches' waits end quietly when cancelled; a select that was
    // itself cancelled must not go on to take a value.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
      throw asio::system_error(asio::error::operation_aborted);
  }
}

}  // namespace velkaro::runtime
