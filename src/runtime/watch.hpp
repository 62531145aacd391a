#pragma once

// A watch channel: the latest value of something. `changed()` wakes only
// when a value different from the last one is published, and tells the
// receiver when the sender is gone.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

namespace detail {
template <typename T>
struct WatchState {
  WakeMutex mu;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  WaitList waiting;
};
}  // namespace detail

template <typename T>
class WatchReceiver {
 public:
  WatchReceiver() = default;
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> s) : s_(std::move(s)) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    seen_ = s_->version;
  }

  // A copy of the latest value; does not mark it seen.
  T borrow() const {
    std::lock_guard lock(s_->mu);
    return s_->value;
  }
  // A copy of the latest value, marked seen.
  T borrow_and_update() {
    std::lock_guard lock(s_->mu);
    seen_ = s_->version;
    return s_->value;
  }

  bool has_changed() const {
    std::lock_guard lock(s_->mu);
    return s_->version != seen_;
  }

  // Waits for a value this receiver has not seen and marks it seen. False
  // when the sender is gone and nothing new is left.
  asio::awaitable<bool> changed() {
    for (;;) {
      {
        std::lock_guard lock(s_->mu);
        if (s_->version != seen_) {
          seen_ = s_->version;
          co_return true;
        }
        if (!s_->sender_alive) co_return false;
      }
      co_await wait_ready();
    }
  }

  bool sender_gone() const {
    std::lock_guard lock(s_->mu);
    return !s_->sender_alive;
  }

  asio::awaitable<void> wait_ready(detail::OnAbort on_abort = detail::OnAbort::kThrow) {
    auto s = s_;
    const auto seen = seen_;
    co_await detail::park(
        s, s->mu,
        [raw = s.get(), seen](const detail::WaiterPtr& w) { return park_locked(*raw, seen, w); },
        [raw = s.get()](const detail::Waiter* w) { return raw->waiting.remove(w); }, on_abort);
  }

  // For `select`: parks `w` until `wait_ready` would return; false, with
  // nothing parked, when it would return at once.
  bool arm_ready(const detail::WaiterPtr& w) {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    return park_locked(*s_, seen_, w);
  }
  void disarm_ready(const detail::Waiter* w) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->waiting.remove(w);
  }

 private:
  static bool park_locked(detail::WatchState<T>& s, std::uint64_t seen,
                          const detail::WaiterPtr& w) {
    if (s.version != seen || !s.sender_alive) return false;
    s.waiting.push(w);
    return true;
  }
  std::shared_ptr<detail::WatchState<T>> s_;
  std::uint64_t seen_ = 0;
};

template <typename T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : s_(std::make_shared<detail::WatchState<T>>()) {
    s_->value = std::move(initial);
  }
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~WatchSender() { drop(); }

  // Publishes `value` when it differs from the current one; true if it did.
  bool send(T value) {
    std::lock_guard lock(s_->mu);
    if (s_->value == value) return false;
    s_->value = std::move(value);
    ++s_->version;
    s_->waiting.wake_all();
    return true;
  }

  // Changes the value in place; `f` returns whether it changed anything.
  template <typename F>
  bool send_if_modified(F&& f) {
    std::lock_guard lock(s_->mu);
    if (!f(s_->value)) return false;
    ++s_->version;
    s_->waiting.wake_all();
    return true;
  }

  T borrow() const {
    std::lock_guard lock(s_->mu);
    return s_->value;
  }

  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(s_); }

 private:
  void drop() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->sender_alive = false;
    s_->waiting.wake_all();
  }
  std::shared_ptr<detail::WatchState<T>> s_;
};

}  // namespace velkaro::runtime
