#include "daemon/network/link_queues.hpp"

#include <algorithm>
#include <array>
#include <asio/associated_executor.hpp>
#include <asio/defer.hpp>
#include <string>
#include <thread>
#include <utility>

#include "daemon/network/network_log.hpp"
#include "daemon/network/peer_link.hpp"
#include "runtime/outside_post.hpp"

namespace velkaro::daemon::network::detail {

LinkQueues::LinkQueues(std::size_t input_capacity) : ring_(input_capacity) {}

runtime::TrySend LinkQueues::try_push_input(LinkItem item) {
  std::optional<Handler> wake;
  {
    std::lock_guard lock(mu_);
    if (writer_gone_) return runtime::TrySend::kClosed;
    if (count_ == ring_.size()) return runtime::TrySend::kFull;
    ring_[(head_ + count_) % ring_.size()] = std::move(item);
    ++count_;
    wake_writer_locked(wake);
  }
  resume(std::move(wake));
  return runtime::TrySend::kSent;
}

WriteNow LinkQueues::try_write_now(std::span<const std::uint8_t> payload) {
  // The frame as the writer would write it, without an allocation: input
  // frames are small, and a bigger one is queued.
  std::array<std::uint8_t, 1024> frame;
  if (payload.size() > frame.size() - 4) return WriteNow::kUnable;
  LinkStream* stream = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!now_stream_ || !writer_ || writing_now_ || writer_gone_ || has_work_locked()) {
      return WriteNow::kUnable;
    }
    writing_now_ = true;
    stream = now_stream_;
  }
  const auto n = static_cast<std::uint32_t>(payload.size());
  frame[0] = static_cast<std::uint8_t>(n >> 24);
  frame[1] = static_cast<std::uint8_t>(n >> 16);
  frame[2] = static_cast<std::uint8_t>(n >> 8);
  frame[3] = static_cast<std::uint8_t>(n);
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  std::string failure;
  const WriteNow done = stream->write_now(std::span(frame.data(), payload.size() + 4), failure);
  std::optional<Handler> wake;
  {
    std::lock_guard lock(mu_);
    writing_now_ = false;
    if (done == WriteNow::kPartly) flush_ = true;
    if (has_work_locked()) wake_writer_locked(wake);
  }
  resume(std::move(wake));
  if (done == WriteNow::kFailed) {
    link_log().debug("Writing to a client failed: {}", failure);
    record(LinkEndReason::ConnectionClosed);
  }
  return done;
}

asio::awaitable<bool> LinkQueues::push_bulk(LinkItem item) {
  auto self = shared_from_this();
  for (;;) {
    std::optional<Handler> wake;
    bool placed = false;
    {
      std::lock_guard lock(mu_);
      if (ended_ || writer_gone_) co_return false;
      if (!bulk_) {
        bulk_ = std::move(item);
        placed = true;
        wake_writer_locked(wake);
      }
    }
    if (placed) {
      resume(std::move(wake));
      co_return true;
    }
    co_await runtime::detail::park(
        self, mu_,
        [this](const runtime::detail::WaiterPtr& w) {
          if (ended_ || writer_gone_ || !bulk_) return false;
          bulk_waiting_.push(w);
          return true;
        },
        [this](const runtime::detail::Waiter* w) { return bulk_waiting_.remove(w); });
  }
}

void LinkQueues::close_senders() {
  std::optional<Handler> wake;
  {
    std::lock_guard lock(mu_);
    senders_gone_ = true;
    wake_writer_locked(wake);
  }
  resume(std::move(wake));
}

std::size_t LinkQueues::input_size() const {
  std::lock_guard lock(mu_);
  return count_;
}

bool LinkQueues::record(LinkEndReason reason) {
  const bool recorded = end_.send_if_modified([reason](std::uint8_t& v) {
    if (v != kLinkOpen) return false;
    v = static_cast<std::uint8_t>(reason);
    return true;
  });
  if (!recorded) return false;
  std::optional<Handler> wake;
  std::function<void()> stop;
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    wake_writer_locked(wake);
    bulk_waiting_.wake_all();
    stop = std::move(stop_);
  }
  resume(std::move(wake));
  if (stop) stop();
  return true;
}

std::optional<LinkEndReason> LinkQueues::end_reason() const {
  const std::uint8_t v = end_.borrow();
  if (v == kLinkOpen) return std::nullopt;
  return static_cast<LinkEndReason>(v);
}

void LinkQueues::allow_writes_now(LinkStream* stream) {
  std::lock_guard lock(mu_);
  now_stream_ = stream;
}

bool LinkQueues::take_flush() {
  std::lock_guard lock(mu_);
  return !ended_ && std::exchange(flush_, false);
}

LinkQueues::Next LinkQueues::take(LinkItem& out) {
  std::lock_guard lock(mu_);
  if (ended_) return Next::kEnded;
  if (count_ > 0) {
    out = std::move(ring_[head_]);
    ring_[head_].reset();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return Next::kItem;
  }
  if (senders_gone_) return Next::kInputClosed;
  if (bulk_) {
    out = std::move(*bulk_);
    bulk_.reset();
    bulk_waiting_.wake_one();
    return Next::kItem;
  }
  return Next::kEmpty;
}

bool LinkQueues::has_work_locked() const {
  return ended_ || flush_ || count_ > 0 || senders_gone_ || bulk_.has_value();
}

asio::awaitable<void> LinkQueues::wait_for_work() {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [this](RawHandler raw) {
        Handler handler(std::move(raw));
        std::optional<Handler> now;
        {
          std::lock_guard lock(mu_);
          if (has_work_locked()) {
            now.emplace(std::move(handler));
          } else {
            writer_.emplace(std::move(handler));
          }
        }
        resume(std::move(now));
      },
      asio::use_awaitable);
}

void LinkQueues::set_stop(std::function<void()> stop) {
  std::lock_guard lock(mu_);
  if (!ended_) stop_ = std::move(stop);
}

void LinkQueues::writer_stopped() {
  std::vector<LinkItem> dropped;
  std::optional<LinkItem> dropped_bulk;
  std::function<void()> stop;
  {
    std::lock_guard lock(mu_);
    writer_gone_ = true;
    now_stream_ = nullptr;
    dropped.swap(ring_);
    count_ = 0;
    dropped_bulk = std::move(bulk_);
    bulk_.reset();
    bulk_waiting_.wake_all();
    stop = std::move(stop_);
  }
  // A write in the writer's place takes microseconds: it never waits.
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (!writing_now_) break;
    }
    std::this_thread::yield();
  }
}

// While a sender writes in the writer's place, the writer stays parked: the
// sender wakes it when it gives the place back, if there is work by then.
void LinkQueues::wake_writer_locked(std::optional<Handler>& out) {
  if (writer_ && !writing_now_) {
    out.emplace(std::move(*writer_));
    writer_.reset();
  }
}

// Resumes the parked writer on its own executor (its connection's strand),
// never inside the waker. Deferred, not posted: a sender on a runtime thread
// (the routing task) queues the writer behind its own handler on that thread,
// where it runs as soon as the sender's pass is over. A post would wake
// another, sleeping runtime thread for every frame, and the sender would pay
// for that wake-up before it went on; with moves 1 ms apart that wake-up
// costs more than the rest of a move's way from the routing task to the
// socket. From any other thread (a capture thread that routed a move
// itself) the runtime is woken once, without the scheduler's lock held
// (see outside_post.hpp).
void LinkQueues::resume(std::optional<Handler> h) {
  if (!h) return;
  auto ex = asio::get_associated_executor(h->handler());
  runtime::defer_from_any_thread(
      ex, [h = std::move(*h)]() mutable { std::move(h)(std::error_code{}); });
}

}  // namespace velkaro::daemon::network::detail
