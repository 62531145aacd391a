#pragma once

// A broadcast channel with a fixed capacity. Every receiver sees every value
// sent after it subscribed, unless it falls behind by more than the capacity:
// it then learns how many values it lost ("lagged by N") and goes on from the
// oldest value still held.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include "runtime/expected_fallback.hpp"

#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

struct BroadcastError {
  enum class Kind { kLagged, kClosed };
  Kind kind = Kind::kClosed;
  std::uint64_t lagged = 0;  // values lost, for kLagged

  bool is_lagged() const { return kind == Kind::kLagged; }
  bool is_closed() const { return kind == Kind::kClosed; }
  friend bool operator==(const BroadcastError&, const BroadcastError&) = default;
};

template <typename T>
using BroadcastResult = std::expected<T, BroadcastError>;

namespace detail {
template <typename T>
struct BroadcastState {
  WakeMutex mu;
  std::size_t capacity = 1;
  std::deque<T> ring;      // ring.front() has sequence number `head`
  std::uint64_t head = 0;  // sequence of ring.front()
  std::size_t senders = 0;
  std::size_t receivers = 0;
  WaitList waiting;

  std::uint64_t tail() const { return head + ring.size(); }
};
}  // namespace detail

template <typename T>
class BroadcastReceiver;

template <typename T>
class BroadcastSender {
 public:
  BroadcastSender() = default;
  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> s) : s_(std::move(s)) {
    attach();
  }
  BroadcastSender(const BroadcastSender& o) : s_(o.s_) { attach(); }
  BroadcastSender(BroadcastSender&& o) noexcept : s_(std::move(o.s_)) {}
  BroadcastSender& operator=(BroadcastSender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~BroadcastSender() { detach(); }

  explicit operator bool() const { return s_ != nullptr; }

  // Sends to every current receiver; returns how many there are (0: the
  // value went nowhere). Never waits: the oldest value makes room.
  std::size_t send(T value) {
    if (!s_) return 0;
    std::lock_guard lock(s_->mu);
    if (s_->receivers == 0) return 0;
    s_->ring.push_back(std::move(value));
    if (s_->ring.size() > s_->capacity) {
      s_->ring.pop_front();
      ++s_->head;
    }
    s_->waiting.wake_all();
    return s_->receivers;
  }

  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(s_); }

  std::size_t receiver_count() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->mu);
    return s_->receivers;
  }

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
    if (--s_->senders == 0) s_->waiting.wake_all();
  }
  std::shared_ptr<detail::BroadcastState<T>> s_;
};

template <typename T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s) : s_(std::move(s)) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->receivers;
    next_ = s_->tail();
  }
  BroadcastReceiver(const BroadcastReceiver& o) : s_(o.s_) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->receivers;
    next_ = o.next_;
  }
  BroadcastReceiver(BroadcastReceiver&& o) noexcept : s_(std::move(o.s_)), next_(o.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver o) noexcept {
    std::swap(s_, o.s_);
    std::swap(next_, o.next_);
    return *this;
  }
  ~BroadcastReceiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    --s_->receivers;
    // Values nobody can read any more are dropped.
    if (s_->receivers == 0) {
      s_->head += s_->ring.size();
      s_->ring.clear();
    }
  }

  // The next value; a lag report once when values were lost; closed when
  // every sender is gone and nothing is left to read.
  asio::awaitable<BroadcastResult<T>> receive() {
    for (;;) {
      if (auto r = try_receive(); r || !r.error().is_closed() || sender_gone()) co_return r;
      co_await wait_ready();
    }
  }

  // Like `receive` without waiting: closed also means "nothing yet" here
  // unless `sender_gone()`.
  BroadcastResult<T> try_receive() {
    if (!s_) return std::unexpected(BroadcastError{});
    std::lock_guard lock(s_->mu);
    if (next_ < s_->head) {
      const auto lost = s_->head - next_;
      next_ = s_->head;
      return std::unexpected(BroadcastError{BroadcastError::Kind::kLagged, lost});
    }
    if (next_ < s_->tail()) {
      T v = s_->ring[static_cast<std::size_t>(next_ - s_->head)];
      ++next_;
      return v;
    }
    return std::unexpected(BroadcastError{});
  }

  bool sender_gone() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return s_->senders == 0 && next_ >= s_->tail();
  }

  // Waits until there is something to read (or the channel ended).
  asio::awaitable<void> wait_ready(detail::OnAbort on_abort = detail::OnAbort::kThrow) {
    if (!s_) co_return;
    auto s = s_;
    const auto next = next_;
    co_await detail::park(
        s, s->mu,
        [raw = s.get(), next](const detail::WaiterPtr& w) { return park_locked(*raw, next, w); },
        [raw = s.get()](const detail::Waiter* w) { return raw->waiting.remove(w); }, on_abort);
  }

  // For `select`: parks `w` until `wait_ready` would return; false, with
  // nothing parked, when it would return at once.
  bool arm_ready(const detail::WaiterPtr& w) {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    return park_locked(*s_, next_, w);
  }
  void disarm_ready(const detail::Waiter* w) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->waiting.remove(w);
  }

 private:
  static bool park_locked(detail::BroadcastState<T>& s, std::uint64_t next,
                          const detail::WaiterPtr& w) {
    if (next < s.tail() || s.senders == 0) return false;
    s.waiting.push(w);
    return true;
  }
  std::shared_ptr<detail::BroadcastState<T>> s_;
  std::uint64_t next_ = 0;
};

template <typename T>
BroadcastSender<T> broadcast_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::BroadcastState<T>>();
  s->capacity = capacity == 0 ? 1 : capacity;
  return BroadcastSender<T>(s);
}

}  // namespace velkaro::runtime
