#pragma once

// Input capture on Windows: the hook thread reports every key and pointer
// event; while input is remote the hooks keep keys, buttons, wheels and
// motion from the local desktop and the cursor is hidden where it was
// parked.

#include <atomic>
#include <memory>
#include <thread>

#include "core/platform/platform.hpp"

namespace velkaro::core::platform::windows {

class InputCaptureWindows final : public InputCapture {
 public:
  InputCaptureWindows();
  ~InputCaptureWindows() override;

  Result<void> start(CaptureSender sender) override;
  Result<void> stop() override;
  bool is_running() const override { return running_->load(); }
  void set_remote(bool remote) override;
  bool positions_pointer() const override { return false; }
  Result<void> warp_cursor(std::int32_t, std::int32_t) override { return {}; }
  void set_portal_segments(std::span<const PortalSegment>) override {}
  bool pointer_held() override;
  void set_relative(bool relative) override;
  void set_hook_shortcut(std::optional<HookShortcut> shortcut) override;

 private:
  std::shared_ptr<std::atomic<bool>> running_;
  std::thread thread_;
};

}  // namespace velkaro::core::platform::windows
