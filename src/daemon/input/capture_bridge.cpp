#include "daemon/input/capture_bridge.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "daemon/input/input_log.hpp"
#include "runtime/logging.hpp"
#include "runtime/thread_name.hpp"

namespace velkaro::daemon::input {
namespace {

void bridge_thread(core::platform::CaptureReceiver queue,
                   std::shared_ptr<std::atomic<bool>> running,
                   runtime::BroadcastSender<CapturedEvent> out,
                   std::shared_ptr<DirectRoute> direct) {
  using Wait = core::platform::CaptureReceiver::Wait;
  runtime::name_this_thread("capture-bridge");
  while (running->load()) {
    std::optional<CapturedEvent> item;
    const Wait w = queue.wait_for(std::chrono::milliseconds(100), item);
    if (w == Wait::kItem) {
      if (out.send(std::move(*item)) == 0) {
        input_log().trace("No receivers for input event");
        direct->note_done();
      }
    } else if (w == Wait::kClosed) {
      input_log().debug("Input capture channel disconnected");
      break;
    }
  }
  input_log().debug("Input capture bridge thread exiting");
}

}  // namespace

CaptureBridge::CaptureBridge(std::unique_ptr<core::platform::InputCapture> capture)
    : running_(std::make_shared<std::atomic<bool>>(false)), capture_(std::move(capture)) {}

CaptureBridge::~CaptureBridge() {
  if (running_) (void)stop();
}

void CaptureBridge::join_threads() {
  // Each thread ends within one wait: its queue closes when the capture
  // stops, and it checks the running flag every 100 ms.
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

Result<runtime::BroadcastReceiver<CapturedEvent>> CaptureBridge::start() {
  if (!capture_) return fail("Capture not initialized");
  auto direct = std::make_shared<DirectRoute>();
  auto [sender, receiver] = core::platform::capture_queue(
      [direct](const CapturedEvent& item) { return direct->offer(item); });
  auto out = runtime::broadcast_channel<CapturedEvent>(kInputBroadcastCapacity);
  auto subscriber = out.subscribe();
  if (auto r = capture_->start(std::move(sender)); !r) return fail(std::move(r).error());
  running_->store(true);
  direct_ = direct;
  input_log().info("Input capture started");
  threads_.emplace_back(bridge_thread, std::move(receiver), running_, std::move(out),
                        std::move(direct));
  return subscriber;
}

Result<void> CaptureBridge::stop() {
  running_->store(false);
  if (capture_) {
    auto r = capture_->stop();
    join_threads();
    if (!r) return r;
  }
  input_log().info("Input capture stopped");
  return {};
}

}  // namespace velkaro::daemon::input
