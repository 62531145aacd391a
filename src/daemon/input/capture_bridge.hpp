#pragma once

// Owns the platform input capture while the server role runs, and carries
// every captured item from the capture thread to the daemon's tasks: the
// platform pushes into an unbounded queue, a bridge thread moves each item
// onto a broadcast of capacity 1000 that the routing loop reads. An item
// that nothing waits before may instead go straight to the routing loop's
// route on the capture thread (`direct_route`).

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/platform/platform.hpp"
#include "daemon/input/direct_route.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::input {

using core::platform::CapturedEvent;

inline constexpr std::size_t kInputBroadcastCapacity = 1000;

class CaptureBridge {
 public:
  explicit CaptureBridge(std::unique_ptr<core::platform::InputCapture> capture);
  CaptureBridge(CaptureBridge&&) noexcept = default;
  CaptureBridge& operator=(CaptureBridge&&) = delete;
  ~CaptureBridge();

  // The capture, for its other operations (remote mode and the like).
  core::platform::InputCapture* capture() { return capture_.get(); }

  Result<runtime::BroadcastReceiver<CapturedEvent>> start();
  Result<void> stop();
  // The straight way of the items since the last start; none before it.
  std::shared_ptr<DirectRoute> direct_route() const { return direct_; }

 private:
  void join_threads();

  std::shared_ptr<std::atomic<bool>> running_;
  std::unique_ptr<core::platform::InputCapture> capture_;
  std::shared_ptr<DirectRoute> direct_;
  // Every bridge thread started and not yet joined. They are joined on stop
  // rather than detached: a thread still running when the process ends can
  // be killed inside the logger or the heap and leave their locks held for
  // the exit handlers.
  std::vector<std::thread> threads_;
};

inline Result<runtime::BroadcastReceiver<CapturedEvent>> start_capture_bridge(CaptureBridge& b) {
  return b.start();
}
inline Result<void> stop_capture_bridge(CaptureBridge& b) { return b.stop(); }

}  // namespace velkaro::daemon::input
