#include "daemon/network/link_queues.hpp"

#include <asio/associated_executor.hpp>
#include <asio/defer.hpp>
#include <utility>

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
  return ended_ || count_ > 0 || senders_gone_ || bulk_.has_value();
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
    dropped.swap(ring_);
    count_ = 0;
    dropped_bulk = std::move(bulk_);
    bulk_.reset();
    bulk_waiting_.wake_all();
    stop = std::move(stop_);
  }
}

void LinkQueues::wake_writer_locked(std::optional<Handler>& out) {
  if (writer_) {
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
