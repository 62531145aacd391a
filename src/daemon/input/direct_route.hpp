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
#include <thread>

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
      owned_.store(false, std::memory_order_release);
      if (taken) return true;
    }
    queued_.fetch_add(1, std::memory_order_acq_rel);
    return false;
  }

  // The routing task: takes the state (waiting the few microseconds a
  // capture thread may hold it) and gives it back.
  void own() {
    while (owned_.exchange(true, std::memory_order_acquire)) {
      while (owned_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void give_back() { owned_.store(false, std::memory_order_release); }

  // Only while owned: the route that items may take, or none.
  void set_route(Route route) { route_ = std::move(route); }

  // `n` items that went the long way were handled or dropped.
  void note_done(std::uint64_t n = 1) { done_.fetch_add(n, std::memory_order_acq_rel); }

 private:
  bool nothing_waits() const {
    return queued_.load(std::memory_order_acquire) == done_.load(std::memory_order_acquire);
  }

  std::atomic<bool> owned_{false};
  std::atomic<std::uint64_t> queued_{0};
  std::atomic<std::uint64_t> done_{0};
  Route route_;
};

}  // namespace velkaro::daemon::input
