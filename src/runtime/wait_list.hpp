#pragma once

// The one suspension primitive the toolkit's channels, locks and clocks are
// built on: a coroutine parks itself on a list owned by some shared state and
// is resumed later by whoever changes that state. Parking checks the state
// under the owner's mutex, so a wake-up can never slip in between the check
// and the park. A parked coroutine that is cancelled (a lost `select` branch,
// an aborted task) is taken off the list and resumed with operation_aborted,
// which `use_awaitable` turns into an exception that unwinds the task.
//
// Every owner guards its state with a WakeMutex and wakes under it; the
// parked coroutine's handler travels in a WakeHandler, so a teardown that
// destroys it inside the wake-up never destroys its frame under that mutex
// (see wake_mutex.hpp).

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/wake_mutex.hpp"

namespace velkaro::runtime::detail {

struct Waiter {
  std::move_only_function<void(std::error_code)> resume;
  // What the waker handed over (a lock grant, for instance); read by the
  // resumed coroutine only after `resume` ran.
  bool granted = false;
  std::uint64_t tag = 0;  // free for the owner: a deadline, a reader/writer kind
};
using WaiterPtr = std::shared_ptr<Waiter>;

class WaitList {
 public:
  void push(WaiterPtr w) { waiters_.push_back(std::move(w)); }
  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }
  WaiterPtr& front() { return waiters_.front(); }
  auto begin() { return waiters_.begin(); }
  auto end() { return waiters_.end(); }
  auto erase(std::list<WaiterPtr>::iterator it) { return waiters_.erase(it); }

  // Removes `w` if it is still parked here; true when it was.
  bool remove(const Waiter* w) {
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->get() == w) {
        waiters_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Wakes the first waiter; false when there was none.
  bool wake_one(std::error_code ec = {}) {
    if (waiters_.empty()) return false;
    auto w = std::move(waiters_.front());
    waiters_.pop_front();
    std::move(w->resume)(ec);
    return true;
  }

  void wake_all(std::error_code ec = {}) {
    auto all = std::move(waiters_);
    waiters_.clear();
    for (auto& w : all) std::move(w->resume)(ec);
  }

 private:
  std::list<WaiterPtr> waiters_;
};

// What a parked coroutine does when its wait is cancelled. kThrow unwinds it
// with operation_aborted. kReturn just returns: for waits that take nothing,
// such as a losing `select` branch, whose caller is done anyway; a throw per
// lost branch costs more than the whole rest of a pass. The caller's next
// co_await of an awaitable still throws when its task was cancelled.
enum class OnAbort { kThrow, kReturn };

// Parks the calling coroutine.
//   `owner`   keeps the shared state alive for the cancellation handler;
//   `mu`      is the owner's mutex;
//   `enqueue(WaiterPtr)` runs under `mu`: it returns false when the caller
//             need not wait (it then completes at once), or stores the waiter
//             on one of the owner's lists and returns true;
//   `dequeue(const Waiter*)` runs under `mu` on cancellation and returns true
//             when the waiter was still parked (it is then resumed with
//             operation_aborted).
// Resumption is always posted to the coroutine's executor, never run inline
// inside the waker, so wakers hold their mutex while they resume: a waiter
// can see the change only once the waker is done with its post.
// Returns whether the waiter was granted something by its waker (never with
// OnAbort::kReturn after a cancellation).
template <typename Owner, typename Enqueue, typename Dequeue>
asio::awaitable<bool> park(const std::shared_ptr<Owner>& owner, WakeMutex& mu, Enqueue enqueue,
                           Dequeue dequeue, OnAbort on_abort = OnAbort::kThrow) {
  auto waiter = std::make_shared<Waiter>();
  std::error_code aborted;
  auto token = asio::redirect_error(asio::use_awaitable, aborted);
  co_await asio::async_initiate<decltype(token), void(std::error_code)>(
      [&](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto ex = asio::get_associated_executor(handler);
        WakeHandler h(std::move(handler));
        std::unique_lock lock(mu);
        bool must_wait = enqueue(waiter);
        if (!must_wait) {
          lock.unlock();
          asio::post(ex, [h = std::move(h)]() mutable { std::move(h)(std::error_code{}); });
          return;
        }
        waiter->resume = [ex, h = std::move(h)](std::error_code ec) mutable {
          asio::post(ex, [h = std::move(h), ec]() mutable { std::move(h)(ec); });
        };
        if (slot.is_connected()) {
          std::weak_ptr<Owner> weak_owner = owner;
          std::weak_ptr<Waiter> weak_waiter = waiter;
          slot.assign([weak_owner, weak_waiter, &mu, dequeue](asio::cancellation_type) mutable {
            auto o = weak_owner.lock();
            auto w = weak_waiter.lock();
            if (!o || !w) return;
            std::unique_lock lock(mu);
            if (dequeue(w.get())) std::move(w->resume)(asio::error::operation_aborted);
          });
        }
      },
      token);
  if (aborted) {
    if (on_abort == OnAbort::kThrow) throw std::system_error(aborted);
    co_return false;
  }
  co_return waiter->granted;
}

}  // namespace velkaro::runtime::detail
