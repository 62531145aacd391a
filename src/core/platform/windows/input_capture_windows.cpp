#include "core/platform/windows/input_capture_windows.hpp"

#include <system_error>

#include "core/platform/windows/cursor_hiding.hpp"
#include "core/platform/windows/hook_thread.hpp"
#include "core/platform/windows/pointer_held_query.hpp"

namespace velkaro::core::platform::windows {

InputCaptureWindows::InputCaptureWindows() : running_(std::make_shared<std::atomic<bool>>(false)) {}

InputCaptureWindows::~InputCaptureWindows() {
  // The owner stops the capture first; a thread still running is let go.
  if (thread_.joinable()) thread_.detach();
}

Result<void> InputCaptureWindows::start(CaptureSender sender) {
  if (running_->load()) return {};  // the second sender is released here
  running_->store(true);
  if (thread_.joinable()) thread_.detach();
  try {
    thread_ = std::thread(run_hook_thread, sender, sender, running_);
  } catch (const std::system_error&) {
    running_->store(false);
    return fail(platform_error("failed to spawn thread"));
  }
  return {};
}

Result<void> InputCaptureWindows::stop() {
  running_->store(false);
  if (thread_.joinable()) thread_.join();
  return {};
}

void InputCaptureWindows::set_remote(bool remote) {
  platform_flags().remote.exchange(remote);
  hide_for_remote(remote);
}

bool InputCaptureWindows::pointer_held() { return query_pointer_held(); }

void InputCaptureWindows::set_relative(bool relative) { platform_flags().relative.store(relative); }

void InputCaptureWindows::set_hook_shortcut(std::optional<HookShortcut> shortcut) {
  platform_flags().hook_shortcut.store(hook_shortcut_word(shortcut));
}

}  // namespace velkaro::core::platform::windows
