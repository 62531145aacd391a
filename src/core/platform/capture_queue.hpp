#pragma once

// The unbounded queue between the platform's capture thread and the capture
// bridge thread. Any number of senders, one receiver; sending never blocks.
// When the last sender is gone and the queue is empty, the receiver learns
// that the queue is closed. Plain threads on both ends, so the receiver
// waits with a time limit instead of a coroutine. An optional direct route,
// fixed when the queue is made, is offered every item first, on the
// sender's thread; what it takes is not queued.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/platform/captured_event.hpp"

namespace velkaro::core::platform {

namespace detail {
struct CaptureQueueState {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<CapturedEvent> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::function<bool(const CapturedEvent&)> direct;
};
}  // namespace detail

class CaptureSender {
 public:
  CaptureSender() = default;
  explicit CaptureSender(std::shared_ptr<detail::CaptureQueueState> s) : s_(std::move(s)) {
    attach();
  }
  CaptureSender(const CaptureSender& o) : s_(o.s_) { attach(); }
  CaptureSender(CaptureSender&& o) noexcept : s_(std::move(o.s_)) {}
  CaptureSender& operator=(CaptureSender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~CaptureSender() { reset(); }

  explicit operator bool() const { return s_ != nullptr; }

  // Queues the item; false when the receiver is gone.
  bool send(CapturedEvent item) const {
    if (!s_) return false;
    if (s_->direct && s_->direct(item)) return true;
    {
      std::lock_guard lock(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->items.push_back(std::move(item));
    }
    s_->ready.notify_one();
    return true;
  }

  void reset() {
    if (!s_) return;
    bool last = false;
    {
      std::lock_guard lock(s_->mu);
      last = --s_->senders == 0;
    }
    if (last) s_->ready.notify_all();
    s_.reset();
  }

 private:
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->senders;
  }

  std::shared_ptr<detail::CaptureQueueState> s_;
};

class CaptureReceiver {
 public:
  enum class Wait { kItem, kTimedOut, kClosed };

  CaptureReceiver() = default;
  explicit CaptureReceiver(std::shared_ptr<detail::CaptureQueueState> s) : s_(std::move(s)) {}
  CaptureReceiver(CaptureReceiver&&) noexcept = default;
  CaptureReceiver& operator=(CaptureReceiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  CaptureReceiver(const CaptureReceiver&) = delete;
  CaptureReceiver& operator=(const CaptureReceiver&) = delete;
  ~CaptureReceiver() { close(); }

  // Waits at most `limit` for the next item; `out` receives it on kItem.
  Wait wait_for(std::chrono::milliseconds limit, std::optional<CapturedEvent>& out) {
    if (!s_) return Wait::kClosed;
    std::unique_lock lock(s_->mu);
    s_->ready.wait_for(lock, limit, [&] { return !s_->items.empty() || s_->senders == 0; });
    if (!s_->items.empty()) {
      out = std::move(s_->items.front());
      s_->items.pop_front();
      return Wait::kItem;
    }
    return s_->senders == 0 ? Wait::kClosed : Wait::kTimedOut;
  }

 private:
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_alive = false;
    s_->items.clear();
  }

  std::shared_ptr<detail::CaptureQueueState> s_;
};

inline std::pair<CaptureSender, CaptureReceiver> capture_queue(
    std::function<bool(const CapturedEvent&)> direct = {}) {
  auto s = std::make_shared<detail::CaptureQueueState>();
  s->direct = std::move(direct);
  return {CaptureSender(s), CaptureReceiver(s)};
}

}  // namespace velkaro::core::platform
