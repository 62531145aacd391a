#pragma once

// Captures keyboard and pointer input of an X server with XInput2 raw
// events on the root window, on a thread of its own. While input is remote
// the keyboard and pointer are grabbed, so local programs see nothing, and
// the cursor is parked and hidden.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/platform/platform.hpp"

namespace velkaro::core::platform::x11 {

class InputCaptureX11 final : public InputCapture {
 public:
  InputCaptureX11();
  ~InputCaptureX11() override;

  Result<void> start(CaptureSender sender) override;
  Result<void> stop() override;
  bool is_running() const override { return running_->load(); }
  void set_remote(bool remote) override;
  bool positions_pointer() const override { return false; }
  Result<void> warp_cursor(std::int32_t, std::int32_t) override { return {}; }
  void set_portal_segments(std::span<const PortalSegment>) override {}
  // Whether another client holds an active grab of the pointer (as games and
  // drags do); answered from a probe at most every 100 ms.
  bool pointer_held() override;
  void set_relative(bool relative) override;
  void set_hook_shortcut(std::optional<HookShortcut> shortcut) override;

 private:
  struct HeldProbe;
  void wake();

  std::unique_ptr<HeldProbe> probe_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::thread thread_;
  int wake_pipe_[2] = {-1, -1};
};

}  // namespace velkaro::core::platform::x11
