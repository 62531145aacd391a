// The platform factories of the X11 layer. Each checks that the display can
// be reached, so that a daemon without DISPLAY learns it at once.

#include <mutex>

#include "core/platform/clipboard.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/x11/connection_x11.hpp"
#include "core/platform/x11/input_capture_x11.hpp"
#include "core/platform/x11/input_injector_x11.hpp"
#include "core/platform/x11/monitor_enumerator_x11.hpp"
#include "core/platform/x11/system_clipboard_x11.hpp"

namespace velkaro::core::platform {

Result<std::unique_ptr<MonitorEnumerator>> platform_monitor_enumerator() {
  if (auto d = x11::open_display(); !d) return fail(std::move(d).error());
  return std::make_unique<x11::MonitorEnumeratorX11>();
}

Result<std::unique_ptr<InputCapture>> platform_input_capture() {
  if (auto d = x11::open_display(); !d) return fail(std::move(d).error());
  return std::make_unique<x11::InputCaptureX11>();
}

Result<std::unique_ptr<InputInjector>> platform_input_injector() {
  auto d = x11::open_display();
  if (!d) return fail(std::move(d).error());
  return std::make_unique<x11::InputInjectorX11>(std::move(*d));
}

// One clipboard thread for the process, so that there is one owner window
// and one sequence of owner changes; it ends with the last clipboard object.
Result<std::unique_ptr<SystemClipboard>> platform_system_clipboard() {
  static std::mutex mu;
  static std::weak_ptr<x11::ClipboardThread> shared;
  std::shared_ptr<x11::ClipboardThread> thread;
  {
    std::lock_guard lock(mu);
    thread = shared.lock();
    if (!thread) {
      auto started = x11::ClipboardThread::start();
      if (!started) return fail(std::move(started).error());
      thread = std::move(*started);
      shared = thread;
    }
  }
  auto reader = x11::SelectionReader::open();
  if (!reader) return fail(std::move(reader).error());
  return std::make_unique<x11::SystemClipboardX11>(std::move(thread), std::move(*reader));
}

}  // namespace velkaro::core::platform
