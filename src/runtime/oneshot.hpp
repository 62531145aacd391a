#pragma once

// A one-shot reply slot: one value, sent once, received once. The receiver
// learns when the sender was dropped without answering.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

namespace detail {
template <typename T>
struct OneshotState {
  WakeMutex mu;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  WaitList waiting;
};
}  // namespace detail

template <typename T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : s_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }

  explicit operator bool() const { return s_ != nullptr; }

  // False when the receiver is gone (or the slot was used already).
  bool send(T value) {
    if (!s_) return false;
    auto s = std::move(s_);
    std::lock_guard lock(s->mu);
    s->sender_alive = false;
    if (!s->receiver_alive) return false;
    s->value = std::move(value);
    s->waiting.wake_all();
    return true;
  }

  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return !s_->receiver_alive;
  }

 private:
  void drop() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->sender_alive = false;
    s_->waiting.wake_all();
  }
  std::shared_ptr<detail::OneshotState<T>> s_;
};

template <typename T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : s_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneshotReceiver() { drop(); }

  // The value, or nothing when the sender was dropped without sending.
  asio::awaitable<std::optional<T>> receive() {
    if (!s_) co_return std::nullopt;
    co_await wait_ready();
    co_return try_receive();
  }

  std::optional<T> try_receive() {
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->mu);
    return std::exchange(s_->value, std::nullopt);
  }

  // True once a value is there or none can come.
  bool ready() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return s_->value.has_value() || !s_->sender_alive;
  }

  asio::awaitable<void> wait_ready(detail::OnAbort on_abort = detail::OnAbort::kThrow) {
    if (!s_) co_return;
    auto s = s_;
    co_await detail::park(
        s, s->mu, [raw = s.get()](const detail::WaiterPtr& w) { return park_locked(*raw, w); },
        [raw = s.get()](const detail::Waiter* w) { return raw->waiting.remove(w); }, on_abort);
  }

  // For `select`: parks `w` until `wait_ready` would return; false, with
  // nothing parked, when it would return at once.
  bool arm_ready(const detail::WaiterPtr& w) {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    return park_locked(*s_, w);
  }
  void disarm_ready(const detail::Waiter* w) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->waiting.remove(w);
  }

 private:
  static bool park_locked(detail::OneshotState<T>& s, const detail::WaiterPtr& w) {
    if (s.value || !s.sender_alive) return false;
    s.waiting.push(w);
    return true;
  }
  void drop() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_alive = false;
  }
  std::shared_ptr<detail::OneshotState<T>> s_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace velkaro::runtime
