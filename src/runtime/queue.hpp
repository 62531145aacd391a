#pragma once

// Queues between tasks: bounded (`try_send` never waits, `send` waits for
// room) and unbounded. Any number of senders, one receiver. When every sender
// is gone the receiver drains what is left and then sees the end; when the
// receiver is gone every send fails.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

enum class TrySend { kSent, kFull, kClosed };

namespace detail {
template <typename T>
struct QueueState {
  WakeMutex mu;
  std::deque<T> items;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  WaitList receivers;
  WaitList senders_waiting;

  bool closed_for_receiver() const { return senders == 0 || !receiver_alive; }
  bool full() const { return capacity != 0 && items.size() >= capacity; }
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::QueueState<T>> s) : s_(std::move(s)) { attach(); }
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { detach(); }

  explicit operator bool() const { return s_ != nullptr; }

  // Queues `value` without waiting.
  TrySend try_send(T value) {
    if (!s_) return TrySend::kClosed;
    std::lock_guard lock(s_->mu);
    if (!s_->receiver_alive) return TrySend::kClosed;
    if (s_->full()) return TrySend::kFull;
    s_->items.push_back(std::move(value));
    s_->receivers.wake_one();
    return TrySend::kSent;
  }

  // Queues `value`, waiting for room. False when the receiver is gone.
  asio::awaitable<bool> send(T value) {
    if (!s_) co_return false;
    auto s = s_;
    for (;;) {
      {
        std::lock_guard lock(s->mu);
        if (!s->receiver_alive) co_return false;
        if (!s->full()) {
          s->items.push_back(std::move(value));
          s->receivers.wake_one();
          co_return true;
        }
      }
      co_await detail::park(
          s, s->mu,
          [raw = s.get()](const detail::WaiterPtr& w) {
            if (!raw->receiver_alive || !raw->full()) return false;
            raw->senders_waiting.push(w);
            return true;
          },
          [raw = s.get()](const detail::Waiter* w) { return raw->senders_waiting.remove(w); });
    }
  }

  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return !s_->receiver_alive;
  }

  std::size_t size() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->mu);
    return s_->items.size();
  }

  // Drops this handle; the queue closes when the last sender is gone.
  void reset() {
    detach();
    s_.reset();
  }

 private:
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    if (--s_->senders == 0) s_->receivers.wake_all();
  }

  std::shared_ptr<detail::QueueState<T>> s_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::QueueState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  explicit operator bool() const { return s_ != nullptr; }

  // The next value, or nothing once every sender is gone and the queue is empty.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      if (auto v = try_receive()) co_return v;
      if (finished()) co_return std::nullopt;
      co_await wait_ready();
    }
  }

  std::optional<T> try_receive() {
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->mu);
    if (s_->items.empty()) return std::nullopt;
    T v = std::move(s_->items.front());
    s_->items.pop_front();
    s_->senders_waiting.wake_one();
    return v;
  }

  // True once no value can arrive any more.
  bool finished() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return s_->items.empty() && s_->senders == 0;
  }

  // Waits until a value is queued or the queue has ended; takes nothing, so
  // it may lose a `select` without losing a value.
  asio::awaitable<void> wait_ready(detail::OnAbort on_abort = detail::OnAbort::kThrow) {
    if (!s_) co_return;
    auto s = s_;
    co_await detail::park(
        s, s->mu, [raw = s.get()](const detail::WaiterPtr& w) { return park_locked(*raw, w); },
        [raw = s.get()](const detail::Waiter* w) { return raw->receivers.remove(w); }, on_abort);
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
    s_->receivers.remove(w);
  }

  std::size_t size() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->mu);
    return s_->items.size();
  }

  // Refuses further sends; queued values can still be taken.
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_alive = false;
    s_->senders_waiting.wake_all();
  }

 private:
  static bool park_locked(detail::QueueState<T>& s, const detail::WaiterPtr& w) {
    if (!s.items.empty() || s.senders == 0) return false;
    s.receivers.push(w);
    return true;
  }
  std::shared_ptr<detail::QueueState<T>> s_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded_queue(std::size_t capacity) {
  auto s = std::make_shared<detail::QueueState<T>>();
  s->capacity = capacity == 0 ? 1 : capacity;
  return {Sender<T>(s), Receiver<T>(s)};
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_queue() {
  auto s = std::make_shared<detail::QueueState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace velkaro::runtime
