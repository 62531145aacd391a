#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "core/platform/platform.hpp"

namespace velkaro::core::platform::x11 {

// The RandR monitors of the display's default screen, in the server's order.
Result<std::vector<PlatformMonitor>> list_monitors(Display* d);

// The newest list that an enumeration of this process made, for the injector,
// which follows it instead of asking the server on every move. `generation`
// grows with each listing; 0 means none was made yet.
struct PublishedMonitors {
  std::uint64_t generation = 0;
  std::string display;  // the display name the list belongs to
  std::vector<PlatformMonitor> monitors;
};

// The generation of the newest listing, without taking its lock.
std::uint64_t published_generation();
PublishedMonitors published_monitors();

class MonitorEnumeratorX11 final : public MonitorEnumerator {
 public:
  // Lists the displays and publishes the list for the injector.
  Result<std::vector<PlatformMonitor>> enumerate_monitors() override;
};

}  // namespace velkaro::core::platform::x11
