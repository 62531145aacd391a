// The platform factories of the X11 layer. Each checks that the display can
// be reached, so that a daemon without DISPLAY learns it at once.

#include "core/platform/platform.hpp"
#include "core/platform/x11/x11_capture.hpp"
#include "core/platform/x11/x11_connection.hpp"
#include "core/platform/x11/x11_injector.hpp"
#include "core/platform/x11/x11_monitors.hpp"

namespace velkaro::core::platform {

Result<std::unique_ptr<MonitorEnumerator>> platform_monitor_enumerator() {
  if (auto d = x11::open_display(); !d) return fail(std::move(d).error());
  return std::make_unique<x11::X11MonitorEnumerator>();
}

Result<std::unique_ptr<InputCapture>> platform_input_capture() {
  if (auto d = x11::open_display(); !d) return fail(std::move(d).error());
  return std::make_unique<x11::X11InputCapture>();
}

Result<std::unique_ptr<InputInjector>> platform_input_injector() {
  auto d = x11::open_display();
  if (!d) return fail(std::move(d).error());
  return std::make_unique<x11::X11InputInjector>(std::move(*d));
}

}  // namespace velkaro::core::platform
