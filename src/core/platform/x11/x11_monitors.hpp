#pragma once

#include <vector>

#include <X11/Xlib.h>

#include "core/platform/platform.hpp"

namespace velkaro::core::platform::x11 {

// The RandR monitors of the display's default screen, in the server's order.
Result<std::vector<PlatformMonitor>> list_monitors(Display* d);

class X11MonitorEnumerator final : public MonitorEnumerator {
 public:
  Result<std::vector<PlatformMonitor>> enumerate_monitors() override;
};

}  // namespace velkaro::core::platform::x11
