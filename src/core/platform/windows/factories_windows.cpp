// The platform factories of the Windows layer. Each first makes the process
// aware of per-monitor scaling; none of them fails.

#include "core/platform/clipboard.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/windows/dpi_awareness.hpp"
#include "core/platform/windows/input_capture_windows.hpp"
#include "core/platform/windows/input_injector_windows.hpp"
#include "core/platform/windows/monitor_enumerator_windows.hpp"
#include "core/platform/windows/system_clipboard_windows.hpp"

namespace velkaro::core::platform {

Result<std::unique_ptr<MonitorEnumerator>> platform_monitor_enumerator() {
  windows::ensure_dpi_awareness();
  return std::make_unique<windows::MonitorEnumeratorWindows>();
}

Result<std::unique_ptr<InputCapture>> platform_input_capture() {
  windows::ensure_dpi_awareness();
  return std::make_unique<windows::InputCaptureWindows>();
}

Result<std::unique_ptr<InputInjector>> platform_input_injector() {
  windows::ensure_dpi_awareness();
  return std::make_unique<windows::InputInjectorWindows>();
}

Result<std::unique_ptr<SystemClipboard>> platform_system_clipboard() {
  return std::make_unique<windows::SystemClipboardWindows>();
}

}  // namespace velkaro::core::platform
