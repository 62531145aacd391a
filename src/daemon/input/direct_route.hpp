#pragma once

// Lets the thread that captured an item route it at once when nothing waits
// before it, instead of handing it through the capture queue, the bridge
// thread and the routing task. The routing task owns its state whenever it
// handles anything; an item is routed on the capture's thread only while the
// routing task does not own it and every item handed the long way has been
// handled, so order is kept. One atomic flag is the ownership: whoever sets
// it has the routing state to itself until it clears it.

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/platform/captured_event.hpp"

namespace velkaro::daemon::input {

class DirectRoute {
 public:
  // Routes one item now: true when it went straight through.
  using Route = std::function<bool(const core::platform::CapturedEvent&)>;

  // On a capture thread, for every item: true when the route took it; false
  // means the item goes the long way and is counted as waiting.
  bool offer(const core::platform::CapturedEvent& item) {
    if (nothing_waits() && !owned_.exchange(true, std::memory_order_acquire)) {
      const bool taken = route_ && nothing_waits() && route_(item);
      release();
      if (taken) return true;
    }
    queued_.fetch_add(1, std::memory_order_acq_rel);
    return false;
  }

  // The routing task: takes the state (waiting the few microseconds a
  // capture thread may hold it) and gives it back. A capture thread that the
  // scheduler took off its processor while it routed holds the state until
  // it runs again: the task then sleeps until it is let go instead of
  // yielding its processor in a loop, which on a busy one can hand it to
  // others for whole time slices each time.
  void own() {
    for (int spins = 0; owned_.exchange(true, std::memory_order_acquire);) {
      if (++spins < kSpins) continue;
      waiting_.fetch_add(1, std::memory_order_seq_cst);
      owned_.wait(true, std::memory_order_seq_cst);
      waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  void give_back() { release(); }

  // Only while owned: the route that items may take, or none.
  void set_route(Route route) { route_ = std::move(route); }

  // `n` items that went the long way were handled or dropped.
  void note_done(std::uint64_t n = 1) { done_.fetch_add(n, std::memory_order_acq_rel); }

 private:
  static constexpr int kSpins = 64;

  // Lets the state go and wakes the routing task if it sleeps for it. The
  // store and the look at the sleepers are both sequentially consistent, as
  // are the sleeper's count and its look at the flag, so that one of the
  // two sides always sees the other.
  void release() {
    owned_.store(false, std::memory_order_seq_cst);
    if (waiting_.load(std::memory_order_seq_cst) != 0) owned_.notify_all();
  }

  bool nothing_waits() const {
    return queued_.load(std::memory_order_acquire) == done_.load(std::memory_order_acquire);
  }

  std::atomic<bool> owned_{false};
  std::atomic<int> waiting_{0};
  std::atomic<std::uint64_t> queued_{0};
  std::atomic<std::uint64_t> done_{0};
  Route route_;
};

}  // namespace velkaro::daemon::input
